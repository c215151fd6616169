#include "platform/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/path.h"

namespace kr::platform {
namespace {

constexpr char kFolderName[] = "veltrix";

// A folder that only its owner, the current user, can enter; links are not accepted.
bool isPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool isOwnedFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string absoluteEnvironmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  std::string path = value;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The runtime folder belongs to the user alone, so a fixed name inside it is safe.
std::string runtimeFolder() {
  const std::string base = absoluteEnvironmentFolder("XDG_RUNTIME_DIR");
  if (base.empty() || !isOwnedFolder(base)) return {};
  const std::string folder = base + "/" + kFolderName;
  ::mkdir(folder.c_str(), 0700);
  return isPrivateFolder(folder) ? folder : std::string{};
}

// In a shared folder only a name nobody could have guessed is safe: mkdtemp makes it with
// mode 0700 or fails.
std::string randomFolderInSharedTemp() {
  static std::mutex mutex;
  static std::string madeIn;
  static std::string made;
  std::lock_guard guard(mutex);
  std::string base = absoluteEnvironmentFolder("TMPDIR");
  if (base.empty()) base = "/tmp";
  if (base == madeIn && isPrivateFolder(made)) return made;
  std::string pattern = base + "/" + kFolderName + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  madeIn = base;
  made = pattern;
  return made;
}

}  // namespace

std::u16string privateTempFolder() {
  std::string folder = runtimeFolder();
  if (folder.empty()) folder = randomFolderInSharedTemp();
  if (folder.empty()) return {};
  return fromNativePath(folder + "/");
}

}  // namespace kr::platform

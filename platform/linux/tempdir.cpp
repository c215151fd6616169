#include "platform/tempdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/path.h"

namespace kr::platform {
namespace {

constexpr char kFolderName[] = "veltrix";
constexpr char16_t kSharedPrefix[] = u"veltrix-";
constexpr char kLockName[] = ".lock";
// Deeper folders are left in place rather than risk the stack: nothing this tool makes nests so.
constexpr int kMaxRemoveDepth = 128;

// A folder that only its owner, the current user, can enter; links are not accepted.
bool isPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool isPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && isPrivateFolder(st);
}

bool isOwnedFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string absoluteEnvironmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return withoutTrailingSeparators(value);
}

// Removes `name` in the folder `parent` and, when it is a folder, everything in it. Links are
// removed as links; nothing is ever reached through one.
void removeEntry(int parent, const char* name, int depth) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parent, name, 0);
    return;
  }
  if (depth > kMaxRemoveDepth) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // The whole listing first: removing entries while reading it may skip some.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  for (const std::string& entryName : names) removeEntry(::dirfd(dir), entryName.c_str(), depth + 1);
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removeTree(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  removeEntry(fd, path.c_str() + slash + 1, 0);
  ::close(fd);
}

// The lock of a run folder, taken without waiting: the descriptor that holds it, -1 when another
// process holds it, -2 when the folder has no lock at all.
int takeLock(int folder) {
  const int fd = ::openat(folder, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -2 : -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the entry `name` of `parent` is a run folder that nobody uses; if so it is removed.
bool removeIfAbandoned(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !isPrivateFolder(st)) return false;
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  const int lock = takeLock(folder);
  ::close(folder);
  if (lock == -1) return false;
  removeEntry(parent, name, 0);
  if (lock >= 0) ::close(lock);
  return true;
}

// A run folder is made under a name that removeAbandonedRunFolders does not look at, locked,
// and only then given its name: a folder of that name always holds its lock.
bool makeLockedFolder(const std::string& parent, const std::string& prefix, std::string& path,
                      std::intptr_t& lock) {
  std::string staging = parent + "/." + prefix + "XXXXXX";
  if (::mkdtemp(staging.data()) == nullptr) return false;
  const int fd =
      ::open((staging + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    removeTree(staging);
    return false;
  }
  const std::string final = parent + "/" + prefix + staging.substr(staging.size() - 6);
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
    ::close(fd);
    removeTree(staging);
    return false;
  }
  path = final;
  lock = fd;
  return true;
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
// mode 0700 or fails. The folder lives as long as the process.
std::string randomFolderInSharedTemp() {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<RunFolder>> made;
  std::lock_guard guard(mutex);
  std::string base = absoluteEnvironmentFolder("TMPDIR");
  if (base.empty()) base = "/tmp";
  const std::u16string parent = fromNativePath(base);
  for (const auto& folder : made) {
    const std::string path = withoutTrailingSeparators(toNativePath(folder->path()));
    if (path.substr(0, path.rfind('/')) == base && isPrivateFolder(path)) return path;
  }
  removeAbandonedRunFolders(parent, kSharedPrefix);
  auto folder = std::make_unique<RunFolder>(parent, kSharedPrefix);
  if (!folder->valid()) return {};
  made.push_back(std::move(folder));
  return withoutTrailingSeparators(toNativePath(made.back()->path()));
}

}  // namespace

RunFolder::RunFolder(std::u16string_view parent, std::u16string_view prefix) {
  const std::string parentPath = withoutTrailingSeparators(toNativePath(parent));
  const std::string prefixText = toNativePath(prefix);
  if (parentPath.empty() || prefixText.empty() || prefixText.find('/') != std::string::npos) return;
  std::string path;
  if (!makeLockedFolder(parentPath, prefixText, path, lock_)) return;
  path_ = fromNativePath(path + "/");
}

RunFolder::~RunFolder() {
  if (lock_ < 0) return;
  removeTree(withoutTrailingSeparators(toNativePath(path_)));
  ::close(static_cast<int>(lock_));
}

int removeAbandonedRunFolders(std::u16string_view parent, std::u16string_view prefix) {
  const std::string prefixText = toNativePath(prefix);
  if (prefixText.empty()) return 0;
  const int fd =
      ::open(withoutTrailingSeparators(toNativePath(parent)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > prefixText.size() && name.compare(0, prefixText.size(), prefixText) == 0)
      candidates.push_back(name);
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    if (removeIfAbandoned(::dirfd(dir), name.c_str())) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::u16string privateTempFolder() {
  std::string folder = runtimeFolder();
  if (folder.empty()) folder = randomFolderInSharedTemp();
  if (folder.empty()) return {};
  return fromNativePath(folder + "/");
}

}  // namespace kr::platform

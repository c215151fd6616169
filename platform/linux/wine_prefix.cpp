#include "platform/linux/wine_prefix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kr_settings.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/helper_conversation.h"

extern char** environ;

namespace kr::platform::wine {
namespace {

constexpr char kRunnerVariable[] = "VELTRIX_WINDOWS_RUNNER";
constexpr char kReadyMark[] = "/.veltrix-ready";
// Mono and Gecko would be offered for download at every first start; the chip makers' programs
// need neither. Menu entries for the prefix's programs do not belong on the user's desktop.
constexpr char kDllOverrides[] = "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d";
constexpr auto kPrefixStepLimit = std::chrono::minutes(3);

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string homeFolder() {
  std::string home = variable("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

// Makes every missing folder of the path, each private to the user.
bool makePrivateFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The prefix must be this user's own folder, not a link to somewhere else.
bool isOwnFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeFileAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The mark names the graphics driver too: a prefix made with another one is set again.
std::string readyMarkText() {
  return std::string("graphics=") + kr::settings::kWindowsGraphics + "\n";
}

bool runStep(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  const std::optional<int> code = runQuietly(argv, environment, kPrefixStepLimit);
  return code && *code == 0;
}

bool waitForServerEnd(const std::string& prefix) {
  const auto end = std::chrono::steady_clock::now() + kPrefixStepLimit;
  while (serverRunning(prefix)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool makePrefix(const std::string& prefix) {
  std::error_code ignored;
  std::filesystem::remove_all(prefix, ignored);
  if (::mkdir(prefix.c_str(), 0700) != 0) return false;
  const std::string runner = runnerProgram();
  if (runner.empty()) return true;
  const std::vector<std::string> environment = environmentFor(prefix);
  if (!runStep({runner, "wineboot", "--init"}, environment)) return false;
  if (kr::settings::kWindowsGraphics[0] == '\0') return true;
  if (!runStep({runner, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d",
                kr::settings::kWindowsGraphics, "/f"},
               environment)) {
    return false;
  }
  // The desktop process that the first start left running keeps the driver it began with: the
  // session is ended, so that the next program starts one with the driver just set.
  if (!runStep({runner, "wineboot", "--shutdown"}, environment)) return false;
  return waitForServerEnd(prefix);
}

bool usesUtf8(const char* localeName) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset == "UTF-8";
}

bool heldByAnother(const std::string& lockPath) {
  Descriptor fd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The folders where the runner keeps its servers' sockets and locks: its classic per-user
// folder, and the folder that Debian's runner makes in the temporary folder and names in the
// prefix's "wineserver" file.
std::vector<std::string> serverFolders(const std::string& prefix) {
  std::vector<std::string> folders{"/tmp/.wine-" + std::to_string(::getuid())};
  std::string named = readSmallFile(prefix + "/wineserver");
  while (!named.empty() && (named.back() == '\n' || named.back() == '\0')) named.pop_back();
  if (!named.empty() && named.find('/') == std::string::npos && named != "..") {
    const std::string temporary = variable("TMPDIR");
    if (!temporary.empty()) folders.push_back(temporary + "/" + named);
    folders.push_back("/tmp/" + named);
  }
  return folders;
}

}  // namespace

std::string runnerProgram() {
  if (const char* value = std::getenv(kRunnerVariable)) return value;
  return kr::settings::kWindowsRunner;
}

std::optional<std::string> prefixFolder() {
  std::string data = variable("XDG_DATA_HOME");
  if (data.empty() || data.front() != '/') {
    const std::string home = homeFolder();
    if (home.empty()) return std::nullopt;
    data = home + "/.local/share";
  }
  return data + "/veltrix/wine-prefix";
}

bool ensurePrefix(const std::string& prefix) {
  const std::string parent = prefix.substr(0, prefix.rfind('/'));
  if (!makePrivateFolders(parent)) return false;
  Descriptor lock(::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return false;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  if (isOwnFolder(prefix) && readSmallFile(prefix + kReadyMark) == readyMarkText()) return true;
  return makePrefix(prefix) && writeFileAtomically(prefix + kReadyMark, readyMarkText());
}

std::vector<std::string> environmentFor(const std::string& prefix) {
  // Host paths are UTF-8; a runner started under another character set would read them wrong.
  const bool keepLocale = usesUtf8("");
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "WINEPREFIX" || name == "WINEDEBUG" || name == "WINEDLLOVERRIDES") continue;
    if (!keepLocale && name == "LC_ALL") continue;
    environment.push_back(text);
  }
  environment.push_back("WINEPREFIX=" + prefix);
  environment.push_back("WINEDEBUG=-all");
  environment.push_back(kDllOverrides);
  if (!keepLocale) environment.push_back("LC_ALL=C.UTF-8");
  return environment;
}

bool serverRunning(const std::string& prefix) {
  struct stat info {};
  if (::stat(prefix.c_str(), &info) != 0) return false;
  char name[64];
  std::snprintf(name, sizeof name, "/server-%llx-%llx/lock", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  for (const std::string& folder : serverFolders(prefix)) {
    if (heldByAnother(folder + name)) return true;
  }
  return false;
}

std::optional<std::string> helperProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / KR_WINDOWS_HELPER_NAME;
    if (std::filesystem::is_regular_file(beside, error)) return beside.string();
  }
#ifdef KR_WINDOWS_HELPER_BUILD_PATH
  if (std::filesystem::is_regular_file(KR_WINDOWS_HELPER_BUILD_PATH, error))
    return KR_WINDOWS_HELPER_BUILD_PATH;
#endif
  return std::nullopt;
}

}  // namespace kr::platform::wine

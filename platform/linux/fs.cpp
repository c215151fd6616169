#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/descriptor.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

// Goes on after a short write until all bytes are out, and repeats a call that a signal
// interrupted.
bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

EntryKind kindOf(int folderFd, const char* name) {
  struct stat st {};
  // The first look is at the entry itself. An entry that has vanished since it was listed counts
  // as a file.
  if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  // With flags 0 the second look follows the link. It fails for a dangling link, which then counts
  // as a file.
  if (S_ISLNK(st.st_mode) && ::fstatat(folderFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
    return EntryKind::LinkToFolder;
  }
  return EntryKind::File;
}

}  // namespace

std::optional<std::vector<FolderEntry>> listFolder(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  DIR* dir = ::opendir(toNativePath(path).c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::pair<std::string, EntryKind>> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    found.emplace_back(name, kindOf(::dirfd(dir), entry->d_name));
  }
  ::closedir(dir);
  // Pairs compare by name first, and as native bytes: "B" comes before "a".
  std::sort(found.begin(), found.end());
  std::vector<FolderEntry> entries;
  entries.reserve(found.size());
  for (auto& [name, kind] : found) {
    std::u16string wide = fromNativePath(name);
    // Kept only if the converted name turns back into the same bytes.
    if (toNativePath(wide) == name) entries.push_back(FolderEntry{std::move(wide), kind});
  }
  return entries;
}

bool createFolder(std::u16string_view path) {
  return !path.empty() && ::mkdir(toNativePath(path).c_str(), 0777) == 0;
}

bool isFolder(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isLink(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && ::lstat(toNativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool deleteFile(std::u16string_view path) {
  if (path.empty()) return false;
  const std::string native = toNativePath(path);
  struct stat st {};
  // unlink would also take a folder on some systems; a folder is never a file here.
  if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(native.c_str()) == 0;
}

bool renameFile(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || to.empty()) return false;
  return ::rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

bool removeEmptyFolder(std::u16string_view path) {
  return !path.empty() && ::rmdir(toNativePath(path).c_str()) == 0;
}

std::optional<std::uint64_t> availableBytes(std::u16string_view path) {
  struct statvfs st {};
  if (path.empty() || ::statvfs(toNativePath(path).c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes. The cast comes first so that the product is formed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool copyFile(std::u16string_view source, std::u16string_view destination) {
  if (source.empty() || destination.empty()) return false;
  Descriptor in(::open(toNativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  struct stat from {};
  if (::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
  const std::string target = toNativePath(destination);
  struct stat to {};
  // Truncating the destination first would wipe the source when both are the same file.
  if (::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) return false;
  Descriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, from.st_mode & 07777));
  if (out.get() < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!writeAll(out.get(), buffer, static_cast<std::size_t>(n))) return false;
  }
  return ::close(out.release()) == 0;
}

ConfinedFolder::ConfinedFolder(std::u16string_view root) {
  // The root itself may be a link, since only what lies below it is confined. If it cannot be
  // opened, the handle stays -1 and valid() is false.
  if (!root.empty()) rootHandle_ = ::open(toNativePath(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ConfinedFolder::~ConfinedFolder() {
  if (rootHandle_ >= 0) ::close(static_cast<int>(rootHandle_));
}

std::intptr_t ConfinedFolder::openFolders(std::span<const std::u16string> folders) {
  if (rootHandle_ < 0) return -1;
  int current = ::dup(static_cast<int>(rootHandle_));
  for (const std::u16string& folder : folders) {
    if (current < 0) return -1;
    Descriptor parent(current);
    const std::string name = toNativePath(folder);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return -1;
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    // O_NOFOLLOW: a link placed where a folder is expected is refused, not entered.
    current = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return current;
}

bool ConfinedFolder::makeFolders(std::span<const std::u16string> folders) {
  const int fd = static_cast<int>(openFolders(folders));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::FILE* ConfinedFolder::createFile(std::span<const std::u16string> folders, std::u16string_view name) {
  Descriptor folder(static_cast<int>(openFolders(folders)));
  if (folder.get() < 0) return nullptr;
  const std::string native = toNativePath(name);
  if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos)
    return nullptr;
  Descriptor file(
      ::openat(folder.get(), native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return nullptr;
  std::FILE* stream = ::fdopen(file.get(), "wb");
  if (stream != nullptr) file.release();
  return stream;
}

}  // namespace kr::platform

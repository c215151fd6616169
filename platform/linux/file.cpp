#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/descriptor.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

// The open flags of a runtime-library mode text; nothing for a mode it does not know.
std::optional<int> openFlags(const char* mode) {
  // The plus sign may stand before or after the "b": "r+b" and "rb+" give the same flags.
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return update ? O_RDWR : O_RDONLY;
    case 'w':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return std::nullopt;
  }
}

std::string reasonOf(int error) {
  return std::strerror(error);
}

// write may take fewer bytes than it is offered: if 4 of 10 go out, the next pass offers the other
// 6. A call interrupted by a signal is repeated.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Returns false so that a caller can store the reason and leave in one statement; with a null
// reason the text is dropped.
bool fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

// The file that a save replaces: the path itself, or the file that a link at the path names.
std::optional<std::string> saveTarget(const std::string& native, std::string* reason) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) {
    // lstat does not follow a link, so ENOENT means that the name itself is free and the save will
    // create it.
    if (errno == ENOENT) return native;
    fail(reason, reasonOf(errno));
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return native;
  if (!S_ISLNK(st.st_mode)) {
    fail(reason, "not a regular file");
    return std::nullopt;
  }
  // realpath needs an existing target, so a save through a dangling link is refused instead of
  // creating the file it names.
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (resolved == nullptr) {
    fail(reason, reasonOf(errno));
    return std::nullopt;
  }
  const std::string target = resolved;
  ::free(resolved);
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(reason, "not a regular file");
    return std::nullopt;
  }
  return target;
}

// The temporary file of a save of NAME is ".NAME." and eight lower-case hexadecimal digits, made
// beside it.
constexpr std::size_t kSuffixDigits = 8;

bool isTemporaryNameOf(std::string_view entry, std::string_view name) {
  const std::size_t prefix = name.size() + 2;
  if (entry.size() != prefix + kSuffixDigits || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[prefix - 1] != '.')
    return false;
  const std::string_view suffix = entry.substr(prefix);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A save that was killed leaves its temporary file behind: the next save of the same file removes
// such leftovers. A save under way holds a lock on its temporary file, so its file is left alone;
// so is anything of the pattern that is no regular file, which a save never makes.
void removeLeftovers(const std::string& folder, const std::string& name) {
  Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return;
  const int listingFd = ::dup(folderFd.get());
  DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
  if (listing == nullptr) {
    if (listingFd >= 0) ::close(listingFd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    if (isTemporaryNameOf(entry->d_name, name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& candidate : candidates) {
    Descriptor fd(
        ::openat(folderFd.get(), candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(folderFd.get(), candidate.c_str(), 0);
  }
}

// A new file ".NAME." + random characters in the folder, made for writing and locked while the
// save lasts; its name in `path`.
int createBeside(const std::string& folder, const std::string& name, std::string& path) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[kSuffixDigits + 1];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(entropy()));
    path = folder + "/." + name + "." + suffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::FILE* openFile(std::u16string_view path, const char* mode, LinkRule links) {
  if (path.empty() || mode == nullptr) return nullptr;
  const auto flags = openFlags(mode);
  if (!flags) return nullptr;
  const std::string native = toNativePath(path);
  const int linkFlag = links == LinkRule::kRefuse ? O_NOFOLLOW : 0;
  // Opened without waiting, then made blocking again for the reads and writes.
  Descriptor fd(::open(native.c_str(), *flags | linkFlag | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return nullptr;
  if ((*flags & O_ACCMODE) == O_RDONLY && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return nullptr;
  std::FILE* file = ::fdopen(fd.get(), mode);
  if (file != nullptr) fd.release();
  return file;
}

std::FILE* createNewFile(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::string native = toNativePath(path);
  Descriptor fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return nullptr;
  std::FILE* file = ::fdopen(fd.get(), "wb");
  if (file != nullptr) fd.release();
  return file;
}

std::optional<std::string> unreadableReason(std::u16string_view path) {
  if (path.empty()) return std::string("no file name");
  const std::string native = toNativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return reasonOf(errno);
  // Checked before the open below, because opening a device can already have an effect on it.
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
  Descriptor fd(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return reasonOf(errno);
  return std::nullopt;
}

bool replaceFile(std::u16string_view path, std::span<const std::uint8_t> bytes, std::string* reason) {
  const std::span<const std::uint8_t> whole[] = {bytes};
  return replaceFile(path, whole, reason);
}

bool replaceFile(std::u16string_view path, std::span<const std::span<const std::uint8_t>> pieces,
                 std::string* reason) {
  if (path.empty()) return fail(reason, "no file name");
  const auto target = saveTarget(toNativePath(path), reason);
  if (!target) return false;
  const std::size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target->substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? *target : target->substr(slash + 1);
  removeLeftovers(folder, name);
  std::string temporary;
  Descriptor fd(createBeside(folder, name, temporary));
  if (fd.get() < 0) return fail(reason, reasonOf(errno));
  // The lock on the new file lasts until it has its name, past the close that reports errors.
  const Descriptor lockUntilRenamed(::dup(fd.get()));
  // A new file gets the permissions any new file gets (0666 less the umask), an old one keeps its.
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0 && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(reason, reasonOf(error));
  }
  bool written = true;
  for (const std::span<const std::uint8_t> piece : pieces) written = written && writeAll(fd.get(), piece);
  written = written && ::fsync(fd.get()) == 0;
  const int writeError = errno;
  const bool closed = ::close(fd.release()) == 0;
  const int closeError = errno;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return fail(reason, reasonOf(written ? closeError : writeError));
  }
  if (::rename(temporary.c_str(), target->c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return fail(reason, reasonOf(renameError));
  }
  return true;
}

std::FILE* openFileWriteThrough(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::string native = toNativePath(path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // A buffer would hold back what the device is waiting for.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

struct ThroughFile {
  int fd;
};

ThroughFile* openThroughFile(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::string native = toNativePath(path);
  // A file the device reads as it is written lies in its root: a link there is refused.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  auto* file = new (std::nothrow) ThroughFile{fd};
  if (file == nullptr) ::close(fd);
  return file;
}

bool closeThroughFile(ThroughFile* file) {
  if (file == nullptr) return true;
  const bool closed = ::close(file->fd) == 0;
  delete file;
  return closed;
}

std::int64_t writeThroughFile(ThroughFile* file, const void* data, std::size_t length) {
  if (file == nullptr || data == nullptr) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(file->fd, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return done == 0 && length > 0 ? -1 : static_cast<std::int64_t>(done);
}

bool seekThroughFile(ThroughFile* file, std::int64_t offset) {
  return file != nullptr && offset >= 0 && ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t throughFilePosition(ThroughFile* file) {
  return file == nullptr ? -1 : static_cast<std::int64_t>(::lseek(file->fd, 0, SEEK_CUR));
}

std::int64_t throughFileSize(ThroughFile* file) {
  struct stat st {};
  if (file == nullptr || ::fstat(file->fd, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

bool syncThroughFile(ThroughFile* file) {
  return file != nullptr && ::fsync(file->fd) == 0;
}

bool syncFile(std::FILE* file) {
  // fsync knows only what the kernel has received, so the stream's own buffer has to be flushed
  // first.
  if (file == nullptr || std::fflush(file) != 0) return false;
  return ::fsync(::fileno(file)) == 0;
}

}  // namespace kr::platform

#include "platform/file.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "platform/windows/wide.h"

namespace kr::platform {
using windows::Handle;
namespace {

struct OpenMode {
  DWORD access;
  DWORD disposition;
  int crtFlags;
  bool append;
};

// The CreateFileW form of a runtime-library mode text; nothing for a mode it does not know.
std::optional<OpenMode> openMode(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  const DWORD both = GENERIC_READ | GENERIC_WRITE;
  switch (mode[0]) {
    case 'r':
      return OpenMode{update ? both : GENERIC_READ, OPEN_EXISTING, update ? _O_RDWR : _O_RDONLY, false};
    case 'w':
      return OpenMode{update ? both : GENERIC_WRITE, CREATE_ALWAYS, update ? _O_RDWR : _O_WRONLY, false};
    case 'a':
      return OpenMode{update ? both : GENERIC_WRITE, OPEN_ALWAYS, (update ? _O_RDWR : _O_WRONLY) | _O_APPEND,
                      true};
    default:
      return std::nullopt;
  }
}

bool fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Hands a system handle over to a runtime-library stream; the handle is closed on failure.
std::FILE* streamOf(Handle handle, int crtFlags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), crtFlags | _O_BINARY);
  if (fd < 0) return nullptr;
  handle.release();
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

bool isReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

// The file that a save replaces: the path itself, or the file that a link at the path names.
std::optional<std::wstring> saveTarget(const std::wstring& path, std::string* reason) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return path;
    fail(reason, windows::errorText(error));
    return std::nullopt;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(reason, "not a regular file");
    return std::nullopt;
  }
  if (!isReparsePoint(attributes)) return path;
  Handle target(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!target.valid()) {
    fail(reason, windows::errorText(GetLastError()));
    return std::nullopt;
  }
  std::wstring resolved(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(target.get(), resolved.data(),
                                                 static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= resolved.size()) {
    fail(reason, "not a regular file");
    return std::nullopt;
  }
  resolved.resize(length);
  return resolved;
}

// A new hidden file ".NAME." + random characters in the folder, made for writing.
Handle createBeside(const std::wstring& target, std::wstring& path) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    swprintf(suffix, 16, L"%08x", static_cast<unsigned>(entropy()));
    path = folder + L"\\." + name + L"." + suffix;
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (file.valid() || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return Handle{};
}

}  // namespace

namespace {

// A symbolic link or junction at the path: the Windows form of the links that LinkRule::kRefuse
// refuses.
bool isReparsePoint(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool namesReparsePoint(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens with the link rule: a refused link is neither followed nor opened for writing, and one
// put there between the look and the open is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and
// then refused, never written through.
Handle openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                  LinkRule links) {
  if (links == LinkRule::kRefuse) {
    if (namesReparsePoint(path)) {
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return Handle{};
    }
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  Handle file(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
  if (file.valid() && links == LinkRule::kRefuse && isReparsePoint(file.get())) return Handle{};
  return file;
}

}  // namespace

std::FILE* openFile(std::u16string_view path, const char* mode, LinkRule links) {
  if (path.empty() || mode == nullptr) return nullptr;
  const auto how = openMode(mode);
  if (!how) return nullptr;
  const std::wstring native = windows::wide(path);
  Handle file = openHandle(native, how->access, kShareAll, how->disposition, FILE_ATTRIBUTE_NORMAL, links);
  if (!file.valid()) return nullptr;
  // Only a file on a disk: a pipe or a console would block the reader or never end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  if (how->access == GENERIC_READ) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return nullptr;
  }
  return streamOf(std::move(file), how->crtFlags, mode);
}

std::FILE* createNewFile(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::wstring native = windows::wide(path);
  // CREATE_NEW fails on anything of that name, a link included, and never follows one.
  Handle file(CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return nullptr;
  return streamOf(std::move(file), _O_WRONLY, "wb");
}

std::optional<std::string> unreadableReason(std::u16string_view path) {
  if (path.empty()) return std::string("no file name");
  const std::wstring native = windows::wide(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::errorText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::string("not a regular file");
  Handle file(CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return windows::errorText(GetLastError());
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::string("not a regular file");
  return std::nullopt;
}

bool replaceFile(std::u16string_view path, std::span<const std::uint8_t> bytes, std::string* reason) {
  const std::span<const std::uint8_t> whole[] = {bytes};
  return replaceFile(path, whole, reason);
}

bool replaceFile(std::u16string_view path, std::span<const std::span<const std::uint8_t>> pieces,
                 std::string* reason) {
  if (path.empty()) return fail(reason, "no file name");
  const auto target = saveTarget(windows::wide(path), reason);
  if (!target) return false;
  std::wstring temporary;
  Handle file = createBeside(*target, temporary);
  if (!file.valid()) return fail(reason, windows::errorText(GetLastError()));
  // The old file's attributes (read-only, hidden) carry over to the new one.
  const DWORD attributes = GetFileAttributesW(target->c_str());
  bool written = true;
  for (const auto piece : pieces) written = written && writeAll(file.get(), piece);
  written = written && FlushFileBuffers(file.get());
  const DWORD writeError = GetLastError();
  file.reset();
  if (!written) {
    DeleteFileW(temporary.c_str());
    return fail(reason, windows::errorText(writeError));
  }
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(temporary.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(temporary.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(reason, windows::errorText(error));
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(target->c_str(), attributes);
  return true;
}

std::FILE* openFileWriteThrough(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::wstring native = windows::wide(path);
  Handle file = openHandle(native, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, LinkRule::kRefuse);
  if (!file.valid()) return nullptr;
  std::FILE* stream = streamOf(std::move(file), _O_WRONLY, "wb");
  // A buffer would hold back what the device is waiting for.
  if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

struct ThroughFile {
  Handle handle;
};

ThroughFile* openThroughFile(std::u16string_view path) {
  if (path.empty()) return nullptr;
  Handle file = openHandle(windows::wide(path), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, LinkRule::kRefuse);
  if (!file.valid()) return nullptr;
  return new (std::nothrow) ThroughFile{std::move(file)};
}

bool closeThroughFile(ThroughFile* file) {
  if (file == nullptr) return true;
  const bool closed = CloseHandle(file->handle.release()) != 0;
  delete file;
  return closed;
}

std::int64_t writeThroughFile(ThroughFile* file, const void* data, std::size_t length) {
  if (file == nullptr || data == nullptr) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < length) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file->handle.get(), bytes + done, piece, &put, nullptr) || put == 0) break;
    done += put;
  }
  return done == 0 && length > 0 ? -1 : static_cast<std::int64_t>(done);
}

bool seekThroughFile(ThroughFile* file, std::int64_t offset) {
  if (file == nullptr || offset < 0) return false;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return SetFilePointerEx(file->handle.get(), to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t throughFilePosition(ThroughFile* file) {
  if (file == nullptr) return -1;
  LARGE_INTEGER none{};
  LARGE_INTEGER at{};
  return SetFilePointerEx(file->handle.get(), none, &at, FILE_CURRENT) != 0 ? at.QuadPart : -1;
}

std::int64_t throughFileSize(ThroughFile* file) {
  LARGE_INTEGER size{};
  if (file == nullptr || GetFileSizeEx(file->handle.get(), &size) == 0) return 0;
  return size.QuadPart;
}

bool syncThroughFile(ThroughFile* file) {
  return file != nullptr && FlushFileBuffers(file->handle.get()) != 0;
}

bool syncFile(std::FILE* file) {
  if (file == nullptr || std::fflush(file) != 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

}  // namespace kr::platform

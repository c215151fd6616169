#include "platform/fs.h"

#include <algorithm>

#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

using windows::Handle;
using windows::wide;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isReparsePoint(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction or a folder link lists as a link to a folder; a file link as a file.
EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return EntryKind::File;
  return isReparsePoint(attributes) ? EntryKind::LinkToFolder : EntryKind::Folder;
}

std::optional<DWORD> attributesOf(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// Opens a path as itself: a link is opened as the link, never followed.
Handle openItself(const std::wstring& path, DWORD access, DWORD flags = 0) {
  return Handle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

bool isPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

// A folder below `parent` (an open folder) that is a real folder: made when missing, refused
// when a link or a file has the name.
Handle openChildFolder(const std::wstring& parentPath, const std::wstring& name) {
  const std::wstring path = parentPath + L"\\" + name;
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return Handle{};
  Handle folder = openItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
  if (!folder.valid()) return folder;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isReparsePoint(info.dwFileAttributes))
    return Handle{};
  return folder;
}

}  // namespace

std::optional<std::vector<FolderEntry>> listFolder(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  std::wstring pattern = wide(path);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // An empty root of a drive has no entries at all, not even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back(FolderEntry{windows::fromWide(name), kindOf(data.dwFileAttributes)});
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool createFolder(std::u16string_view path) {
  return !path.empty() && CreateDirectoryW(wide(path).c_str(), nullptr) != 0;
}

bool isFolder(std::u16string_view path) {
  const auto attributes = attributesOf(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isLink(std::u16string_view path) {
  const auto attributes = attributesOf(path);
  return attributes && isReparsePoint(*attributes);
}

bool isRegularFile(std::u16string_view path) {
  const auto attributes = attributesOf(path);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (!isReparsePoint(*attributes)) return true;
  // A link to a file counts as the file it names, when that is there.
  Handle target(CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  return target.valid();
}

bool deleteFile(std::u16string_view path) {
  const auto attributes = attributesOf(path);
  if (!attributes) return false;
  const std::wstring native = wide(path);
  // A folder is never a file here; a link to one is, and goes as the link.
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return isReparsePoint(*attributes) && RemoveDirectoryW(native.c_str()) != 0;
  }
  return DeleteFileW(native.c_str()) != 0;
}

bool removeEmptyFolder(std::u16string_view path) {
  const auto attributes = attributesOf(path);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isReparsePoint(*attributes))
    return false;
  return RemoveDirectoryW(wide(path).c_str()) != 0;
}

bool renameFile(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || to.empty()) return false;
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::optional<std::uint64_t> availableBytes(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wide(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

bool copyFile(std::u16string_view source, std::u16string_view destination) {
  if (source.empty() || destination.empty()) return false;
  const std::wstring from = wide(source);
  const std::wstring to = wide(destination);
  Handle in(CreateFileW(from.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!in.valid()) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  if (!GetFileInformationByHandle(in.get(), &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // Copying a file over itself would first empty it.
  Handle out(CreateFileW(to.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION b{};
  if (out.valid() && GetFileInformationByHandle(out.get(), &b) &&
      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
      a.nFileIndexLow == b.nFileIndexLow)
    return false;
  in.reset();
  out.reset();
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// The root is held open (and so cannot be renamed away); every component below it is checked
// for being a real folder as it is entered. A component's path is rebuilt from the root's own
// final path, so a link planted above the root changes nothing either.
ConfinedFolder::ConfinedFolder(std::u16string_view root) {
  if (root.empty()) return;
  Handle folder(CreateFileW(wide(root).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return;
  rootHandle_ = reinterpret_cast<std::intptr_t>(folder.release());
}

ConfinedFolder::~ConfinedFolder() {
  if (rootHandle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(rootHandle_));
}

namespace {

std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

std::intptr_t ConfinedFolder::openFolders(std::span<const std::u16string> folders) {
  if (rootHandle_ < 0) return -1;
  std::wstring path = finalPathOf(reinterpret_cast<HANDLE>(rootHandle_));
  if (path.empty()) return -1;
  HANDLE process = GetCurrentProcess();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(rootHandle_), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return -1;
  Handle current(copy);
  for (const std::u16string& folder : folders) {
    const std::wstring name = wide(folder);
    if (!isPlainName(name)) return -1;
    current = openChildFolder(path, name);
    if (!current.valid()) return -1;
    path += L"\\" + name;
  }
  return reinterpret_cast<std::intptr_t>(current.release());
}

bool ConfinedFolder::makeFolders(std::span<const std::u16string> folders) {
  const std::intptr_t folder = openFolders(folders);
  if (folder < 0) return false;
  CloseHandle(reinterpret_cast<HANDLE>(folder));
  return true;
}

std::FILE* ConfinedFolder::createFile(std::span<const std::u16string> folders, std::u16string_view name) {
  const std::intptr_t opened = openFolders(folders);
  if (opened < 0) return nullptr;
  Handle folder(reinterpret_cast<HANDLE>(opened));
  const std::wstring fileName = wide(name);
  if (!isPlainName(fileName)) return nullptr;
  const std::wstring path = finalPathOf(folder.get()) + L"\\" + fileName;
  // A link of that name is refused, not written through.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (isReparsePoint(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
    return nullptr;
  return _wfopen(path.c_str(), L"wb");
}

}  // namespace kr::platform

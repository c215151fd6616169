#include "platform/tempdir.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/windows/wide.h"

// After windows.h.
#include <aclapi.h>
#include <sddl.h>

namespace kr::platform {
namespace {

using windows::Handle;
using windows::wide;

constexpr wchar_t kFolderName[] = L"veltrix";
constexpr wchar_t kLockName[] = L".lock";
// Deeper folders are left in place rather than risk the stack: nothing this tool makes nests so.
constexpr int kMaxRemoveDepth = 128;

// The current user's security identifier in its text form ("S-1-5-21-..."); empty when unknown.
std::wstring userSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  TOKEN_USER user{};
  std::memcpy(&user, buffer.data(), sizeof user);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user.User.Sid, &text)) return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// A protected access list that gives the user alone full control of the folder and what is made
// in it: other users (administrators included) are left out, and nothing is inherited from above.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    const std::wstring sid = userSid();
    if (sid.empty()) return;
    const std::wstring text = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
      descriptor_ = descriptor;
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

bool isRealFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Whether the folder belongs to the current user (a folder someone else made is never used).
bool ownedByUser(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  wchar_t* text = nullptr;
  bool mine = false;
  if (ConvertSidToStringSidW(owner, &text)) {
    mine = userSid() == text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return mine;
}

// Makes the folder private to the user (made when missing); false when it cannot be had so.
bool makePrivateFolder(const std::wstring& path) {
  PrivateSecurity security;
  if (!security.valid()) return false;
  if (!CreateDirectoryW(path.c_str(), security.attributes())) {
    if (GetLastError() != ERROR_ALREADY_EXISTS || !isRealFolder(path) || !ownedByUser(path)) return false;
    // An older folder of the user's gets the private list again, whatever it was given since.
    PSECURITY_DESCRIPTOR descriptor = security.attributes()->lpSecurityDescriptor;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) return false;
    std::wstring writable = path;
    if (SetNamedSecurityInfoW(writable.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, list, nullptr) != ERROR_SUCCESS)
      return false;
  }
  return isRealFolder(path);
}

// Removes the file or folder and, for a folder, everything in it. A link is removed as the
// link: nothing is ever reached through one.
void removeEntry(const std::wstring& path, int depth) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!folder) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!link && depth <= kMaxRemoveDepth) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    std::vector<std::wstring> names;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
      } while (FindNextFileW(search, &data));
      FindClose(search);
    }
    for (const std::wstring& name : names) removeEntry(path + L"\\" + name, depth + 1);
  }
  RemoveDirectoryW(path.c_str());
}

// The lock of a run folder: a file held open without sharing for reading or writing. Taken
// without waiting: the handle, or nothing with `inUse` telling whether another process holds it.
Handle takeLock(const std::wstring& folder, DWORD disposition, bool& inUse) {
  Handle lock(CreateFileW((folder + L"\\" + kLockName).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_DELETE, nullptr, disposition,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  inUse = !lock.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
  return lock;
}

std::wstring randomSuffix() {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[entropy() % 36]);
  return suffix;
}

std::wstring withoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// A run folder is made under a name that removeAbandonedRunFolders does not look at, locked,
// and only then given its name: a folder of that name always holds its lock.
bool makeLockedFolder(const std::wstring& parent, const std::wstring& prefix, std::wstring& path,
                      Handle& lock) {
  PrivateSecurity security;
  if (!security.valid()) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring suffix = randomSuffix();
    const std::wstring staging = parent + L"\\." + prefix + suffix;
    if (!CreateDirectoryW(staging.c_str(), security.attributes())) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    bool inUse = false;
    Handle held = takeLock(staging, CREATE_NEW, inUse);
    const std::wstring final = parent + L"\\" + prefix + suffix;
    if (!held.valid() || !MoveFileExW(staging.c_str(), final.c_str(), 0)) {
      held.reset();
      removeEntry(staging, 0);
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    path = final;
    lock = std::move(held);
    return true;
  }
  return false;
}

}  // namespace

RunFolder::RunFolder(std::u16string_view parent, std::u16string_view prefix) {
  const std::wstring parentPath = withoutTrailingSeparators(wide(parent));
  const std::wstring prefixText = wide(prefix);
  if (parentPath.empty() || prefixText.empty() || prefixText.find_first_of(L"\\/") != std::wstring::npos)
    return;
  std::wstring path;
  Handle lock;
  if (!makeLockedFolder(parentPath, prefixText, path, lock)) return;
  lock_ = reinterpret_cast<std::intptr_t>(lock.release());
  path_ = windows::fromWide(path + L"\\");
}

RunFolder::~RunFolder() {
  if (lock_ < 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(lock_));
  removeEntry(withoutTrailingSeparators(wide(path_)), 0);
}

int removeAbandonedRunFolders(std::u16string_view parent, std::u16string_view prefix) {
  const std::wstring prefixText = wide(prefix);
  const std::wstring parentPath = withoutTrailingSeparators(wide(parent));
  if (prefixText.empty() || parentPath.empty()) return 0;
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW((parentPath + L"\\" + prefixText + L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::wstring> candidates;
  do {
    const std::wstring name = data.cFileName;
    if (name.size() > prefixText.size() && name.compare(0, prefixText.size(), prefixText) == 0)
      candidates.push_back(name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  int removed = 0;
  for (const std::wstring& name : candidates) {
    const std::wstring path = parentPath + L"\\" + name;
    if (!isRealFolder(path) || !ownedByUser(path)) continue;
    bool inUse = false;
    Handle lock = takeLock(path, OPEN_EXISTING, inUse);
    if (inUse) continue;
    lock.reset();
    removeEntry(path, 0);
    ++removed;
  }
  return removed;
}

// The user's own temporary folder (GetTempPathW), and in it a folder of fixed name that only the
// user may enter.
std::u16string privateTempFolder() {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  std::wstring base(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  if (length == 0 || length > base.size()) return {};
  base.resize(length);
  const std::wstring folder = withoutTrailingSeparators(base) + L"\\" + kFolderName;
  if (!makePrivateFolder(folder)) return {};
  return windows::fromWide(folder + L"\\");
}

}  // namespace kr::platform

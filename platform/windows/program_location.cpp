#include "platform/program_location.h"

#include <vector>

#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

// The running executable's whole path; nullopt when the system does not tell it.
std::optional<std::wstring> runningProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<std::u16string> runningProgramBaseName() {
  const auto path = runningProgramPath();
  if (!path) return std::nullopt;
  return programBaseName(windows::fromWide(*path));
}

std::optional<std::u16string> runningProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const std::size_t slash = path.find_last_of(L"\\/");
      if (slash == std::wstring::npos) return std::nullopt;
      return windows::fromWide(std::wstring_view(path).substr(0, slash));
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kr::platform

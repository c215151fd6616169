// What every Windows backend file shares: UTF-16 paths as the system's wide strings (wchar_t is
// a UTF-16 unit there, so the conversion is unit for unit), handles that close themselves, and
// the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kr::platform::windows {

inline std::wstring wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::u16string fromWide(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

// A path with every '/' turned into '\\': some calls (the \\?\ forms, the shell) take only the
// system's own separator.
inline std::wstring widePath(std::u16string_view path) {
  std::wstring native = wide(path);
  for (wchar_t& c : native) {
    if (c == L'/') c = L'\\';
  }
  return native;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The system's text for an error code, in English where the system has it, without the final
// line end.
std::string errorText(DWORD error);

}  // namespace kr::platform::windows

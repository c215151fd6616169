#include "platform/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/windows/wide.h"

namespace kr::platform {

// Both the process's environment block (which CreateProcessW hands on) and the runtime
// library's copy (which getenv reads) get the value.
bool setEnvironmentValue(const char* name, std::u16string_view value) {
  if (name == nullptr || name[0] == 0 || std::strchr(name, '=') != nullptr) return false;
  const std::wstring wideName = windows::wide(utf8ToUtf16(name));
  const std::wstring wideValue = windows::wide(value);
  if (!SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str())) return false;
  return _wputenv_s(wideName.c_str(), wideValue.c_str()) == 0 &&
         _putenv_s(name, utf16ToUtf8(value).c_str()) == 0;
}

}  // namespace kr::platform

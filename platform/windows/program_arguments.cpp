#include "platform/program_arguments.h"

#include "platform/codepage.h"
#include "platform/windows/wide.h"

// After windows.h.
#include <shellapi.h>

namespace kr::platform {

// The system's UTF-16 command line split as the runtime library splits it for argv; argv itself
// only where that fails.
std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(utf16ToUtf8(windows::fromWide(words[i])));
    LocalFree(words);
    return arguments;
  }
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace kr::platform

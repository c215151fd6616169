// Where the running program's file lives, so that files installed beside it (the Windows helper,
// the trust list under ../share/veltrix/) can be found, and what it is called.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace kr::platform {

// The folder of the running executable, without a final separator; nullopt when unknown.
std::optional<std::u16string> runningProgramFolder();

// The file name of the running executable without its folder and without the part from its last
// "." ("veltrix"; "Veltrix" for Veltrix.exe); nullopt when unknown.
std::optional<std::u16string> runningProgramBaseName();

// The same for a path: the name after the last separator (either kind), cut before its last ".".
inline std::u16string programBaseName(std::u16string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1])) --start;
  std::u16string_view name = path.substr(start);
  if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}

}  // namespace kr::platform

// Where the running program's file lives, so that files installed beside it (the Windows helper,
// the trust list under ../share/veltrix/) can be found.
#pragma once

#include <optional>
#include <string>

namespace kr::platform {

// The folder of the running executable, without a final separator; nullopt when unknown.
std::optional<std::u16string> runningProgramFolder();

}  // namespace kr::platform

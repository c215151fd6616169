// The process's environment, which the programs it starts inherit.
#pragma once

#include <string_view>

namespace kr::platform {

// Sets the variable for this process and the programs it starts from now on; false when the
// system refuses (a name with "=", say).
bool setEnvironmentValue(const char* name, std::u16string_view value);

}  // namespace kr::platform

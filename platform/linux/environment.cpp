/*
 * Stores the value with setenv as native text, replacing an existing one; a null or empty name is
 * refused.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include "platform/path.h"

namespace kr::platform {

bool setEnvironmentValue(const char* name, std::u16string_view value) {
  if (name == nullptr || name[0] == 0) return false;
  return ::setenv(name, toNativePath(value).c_str(), 1) == 0;
}

}  // namespace kr::platform

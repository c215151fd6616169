/*
 * Finds the running executable's folder through the /proc/self/exe link, giving nullopt instead of
 * throwing when the link cannot be read.
 */
#include "platform/program_location.h"

#include <filesystem>

#include "platform/path.h"

namespace kr::platform {

std::optional<std::u16string> runningProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return std::nullopt;
  return fromNativePath(self.parent_path().string());
}

}  // namespace kr::platform

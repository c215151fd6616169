#include "platform/program_location.h"

#include <filesystem>

namespace kr::platform {
namespace {

// The executable itself, links resolved, as the kernel started it.
std::optional<std::filesystem::path> runningProgram() {
  std::error_code error;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || self.empty()) return std::nullopt;
  // A file replaced on disk while it runs (a rebuild) is still the program it was.
  constexpr std::string_view kReplaced = " (deleted)";
  if (self.ends_with(kReplaced)) self.resize(self.size() - kReplaced.size());
  return std::filesystem::path(self);
}

}  // namespace

std::optional<std::u16string> runningProgramFolder() {
  const auto self = runningProgram();
  if (!self || !self->has_parent_path()) return std::nullopt;
  return fromNativePath(self->parent_path().string());
}

std::optional<std::u16string> runningProgramBaseName() {
  const auto self = runningProgram();
  if (!self) return std::nullopt;
  return programBaseName(fromNativePath(self->string()));
}

}  // namespace kr::platform

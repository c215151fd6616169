// The Windows runner's private prefix of this user, and how the runner and the helper program
// are started in it. Inside the Linux backend only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kr::platform::wine {

// The runner program (the VELTRIX_WINDOWS_RUNNER variable, else the build setting); empty when
// Windows programs are started directly (a system whose loader runs them itself).
std::string runnerProgram();

// Where the prefix lives: $XDG_DATA_HOME/veltrix/wine-prefix (or ~/.local/share/...). Nothing is
// made; nullopt when the user has no data folder at all.
std::optional<std::string> prefixFolder();

// Makes the prefix on first use: once, under a lock, so that two first uses at the same time
// neither make it twice nor use a half-made one. True when it is ready.
bool ensurePrefix(const std::string& prefix);

// The environment of every program started in the prefix: the caller's, with the prefix, quiet
// runner traces and a character set under which host paths reach the runner unchanged.
std::vector<std::string> environmentFor(const std::string& prefix);

// Whether the prefix's server runs now, judged by its lock alone: starts nothing.
bool serverRunning(const std::string& prefix);

// The helper program: beside the running executable, else in the build tree.
std::optional<std::string> helperProgram();

}  // namespace kr::platform::wine

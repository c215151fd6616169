// The exit statuses of veltrix-cli, the same for every command (README, "Exit statuses"), so
// that a script can tell a failed run from a mistake in its own command line or a device that
// is not there.
#pragma once

namespace kr::cli {

inline constexpr int kExitSuccess = 0;
// The run failed, or a file it was given cannot be read, written or used.
inline constexpr int kExitFailed = 1;
// A mistake in the command line: an unknown command or option, a value outside what the option
// takes, a combination of options that does not go together, a name the package does not hold.
inline constexpr int kExitCommandLine = 2;
// The device named cannot be used, or no device answered.
inline constexpr int kExitNoDevice = 3;

}  // namespace kr::cli

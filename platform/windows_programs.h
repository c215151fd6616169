// Running the chip makers' Windows programs. On Linux they run under the Windows runner (wine by
// default, the KR_WINDOWS_RUNNER setting) in a prefix private to the user, made on first use;
// a small helper program built for Windows runs in the same prefix and starts them with the
// exact command line given, so that no argument is rebuilt on the way. On Windows the calls go
// to the system directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_spawn.h"

namespace kr::platform {

struct WindowsProgramStart {
  std::u16string program;        // host path of the ".exe"
  std::u16string commandLine;    // everything after the program path, passed on verbatim (empty:
                                 // the program gets its own quoted path, as Windows gives it)
  std::u16string workingFolder;  // host path; the program's current folder
  std::uint32_t timeoutMs = 0;   // waited runs: end the program after this long (0: no limit)
};

struct WindowsProgramResult {
  StartFailure failure = StartFailure::None;
  int exitCode = 0;       // the program's exit code when it ran to its end
  bool timedOut = false;  // ended by the caller's limit; exitCode then has no meaning
};

// Runs the program and waits for its end (or the limit), its standard output and standard error
// going to `capture` when given.
WindowsProgramResult runWindowsProgram(const WindowsProgramStart& start, const OutputSink* capture);
// Starts the program (shown, as a double click would) and returns once it runs.
WindowsProgramResult startWindowsProgram(const WindowsProgramStart& start);

// The path under which a Windows program sees `hostPath` (a folder ends with a backslash when the
// host path ends with a separator); nullopt when the runner cannot name it.
std::optional<std::u16string> windowsPathOf(std::u16string_view hostPath);

// Makes the private prefix now unless it exists (the runs make it on first use as well); true
// when it is ready. Lets a caller pay the first use's cost at a time of its choosing.
bool prepareWindowsPrefix();

// Whether a program can be running in the private prefix now, so that windows of it may exist.
// Never starts the runner: housekeeping at start and exit asks this first.
bool windowsProgramsMayRun();

}  // namespace kr::platform

// Starting a child process with CreateProcessW, shared by the two ways the tool starts programs
// (process_spawn.cpp with an argument vector, windows_programs.cpp with an exact command line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process_spawn.h"
#include "platform/windows/wide.h"

namespace kr::platform::windows {

struct ChildStart {
  std::wstring program;      // the application name: the file that runs, never searched for
  std::wstring commandLine;  // handed to the child untouched
  std::wstring folder;       // empty: the caller's current folder
  bool captureOutput = false;
  WORD show = SW_SHOWNORMAL;
};

struct Child {
  Handle process;
  Handle output;  // the read end of the child's standard output and error, when captured
};

// The child, or nothing with the system's error in `error`.
std::optional<Child> startChild(const ChildStart& start, DWORD& error);

// Reads the child's output into the sink until the child has ended and what it wrote is read
// (a program it started in turn that keeps the pipe open is not waited for), or until
// `limitMs` (0: no limit) ran out: then the child is ended and the result is false.
bool pumpUntilEnd(Child& child, const OutputSink* sink, DWORD limitMs);
// The exit code of an ended child.
int exitCodeOf(const Child& child);

StartFailure failureOfError(DWORD error);

}  // namespace kr::platform::windows

// Starting other programs: waiting for them, capturing their output while they run, or
// letting them run on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform {

struct ProgramStart {
  std::u16string program;                 // path; see searchPath for a bare name
  bool searchPath = true;                 // a name without a folder is looked up on the search path
  std::vector<std::u16string> arguments;  // the program's argument vector, its own name first
  std::u16string workingFolder;           // empty: the caller's current folder
};

enum class StartFailure {
  None,
  NotFound,         // no such program (or folder on the way to it)
  Denied,           // not allowed to run it
  NoOutputChannel,  // the pipe for captured output could not be made
  Other,
};

struct StartResult {
  StartFailure failure = StartFailure::None;
  int systemError = 0;  // the system's error number when failure is not None
  int exitCode = 0;     // when waited for: the exit status, or 128 + the signal that ended it
};

// Receives the child's standard output and standard error as they arrive.
using OutputSink = std::function<void(std::span<const std::uint8_t>)>;

// Runs the program and waits for it. With `capture`, its standard output and standard error go
// to the sink and its standard input is empty; otherwise it shares the caller's.
StartResult runProgram(const ProgramStart& start, const OutputSink* capture);
// Starts the program without waiting; it is reaped in the background when it ends.
StartResult startProgram(const ProgramStart& start);

// An environment variable's value as UTF-16; nullopt when it is not set.
std::optional<std::u16string> environmentValue(const char* name);

}  // namespace kr::platform

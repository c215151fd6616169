// veltrix-cli.exe started by the Windows tests as a user's shell would: through the system's own
// process call, with its own temporary folder (TMP, where GetTempPathW looks first), its output
// of both streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/process_spawn.h"

namespace kr::test {

struct CliRun {
  int status = -1;  // -1: the program did not start
  std::string output;
};

inline CliRun runWindowsCli(const std::vector<std::u16string>& arguments,
                            const std::filesystem::path& temporary) {
  platform::setEnvironmentValue("TMP", temporary.u16string());
  platform::setEnvironmentValue("TEMP", temporary.u16string());
  platform::ProgramStart start;
  start.program = platform::utf8ToUtf16(KR_WINDOWS_CLI);
  start.searchPath = false;
  start.arguments = {start.program};
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  CliRun run;
  const platform::OutputSink sink = [&run](std::span<const std::uint8_t> bytes) {
    run.output.append(bytes.begin(), bytes.end());
  };
  const platform::StartResult started = platform::runProgram(start, &sink);
  if (started.failure == platform::StartFailure::None) run.status = started.exitCode;
  return run;
}

}  // namespace kr::test

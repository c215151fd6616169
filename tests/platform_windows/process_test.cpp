// Processes of the Windows backend: the exact command line, the captured output, exit codes and
// the ends of programs that outrun their limit.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/process_spawn.h"
#include "platform/windows_programs.h"

namespace {

std::u16string echoProgram() {
  return kr::platform::utf8ToUtf16(KR_ECHO_PROGRAM);
}

struct Captured {
  kr::platform::WindowsProgramResult result;
  std::string output;
};

Captured runEcho(const std::u16string& commandLine, std::uint32_t limitMs = 0) {
  Captured captured;
  const kr::platform::OutputSink sink = [&](std::span<const std::uint8_t> bytes) {
    captured.output.append(bytes.begin(), bytes.end());
  };
  kr::platform::WindowsProgramStart start;
  start.program = echoProgram();
  start.commandLine = commandLine;
  start.timeoutMs = limitMs;
  captured.result = kr::platform::runWindowsProgram(start, &sink);
  return captured;
}

TEST(WindowsPrograms, TheCommandLineArrivesExactlyAsGiven) {
  const std::u16string lines[] = {u"prog  \"a b\"\t\"\\\"quoted\\\"\"  trailing ",
                                  u"x:\\path\\ \\\\server\\share", u"下载 --exit 0"};
  for (const std::u16string& line : lines) {
    const Captured run = runEcho(line);
    EXPECT_EQ(run.result.failure, kr::platform::StartFailure::None);
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')),
              "cmdline:[" + kr::platform::utf16ToUtf8(line) + "]");
  }
}

TEST(WindowsPrograms, ExitCodesOutputOfBothStreamsAndLimits) {
  EXPECT_EQ(runEcho(u"echo --exit 7").result.exitCode, 7);
  EXPECT_EQ(runEcho(u"echo --exit 0xC0000005").result.exitCode, static_cast<int>(0xC0000005));
  const Captured bytes = runEcho(u"echo --bytes");
  EXPECT_NE(bytes.output.find("to standard error"), std::string::npos);
  EXPECT_NE(bytes.output.find(std::string("\xCF\xC2\xD4\xD8")), std::string::npos);
  const Captured hanging = runEcho(u"echo --hang", 500);
  EXPECT_TRUE(hanging.result.timedOut);
}

TEST(WindowsPrograms, MissingProgramsAreNotFound) {
  kr::platform::WindowsProgramStart start;
  start.program = u"C:\\no\\such\\program.exe";
  EXPECT_EQ(kr::platform::runWindowsProgram(start, nullptr).failure, kr::platform::StartFailure::NotFound);
  EXPECT_EQ(kr::platform::startWindowsProgram(start).failure, kr::platform::StartFailure::NotFound);
}

// Arguments that the runtime library's parser must give back one for one.
TEST(WindowsProcesses, ArgumentVectorsAreQuotedSoThatTheProgramSeesThemWhole) {
  std::string output;
  const kr::platform::OutputSink sink = [&](std::span<const std::uint8_t> bytes) {
    output.append(bytes.begin(), bytes.end());
  };
  kr::platform::ProgramStart start;
  start.program = echoProgram();
  start.arguments = {u"echo", u"a b", u"", u"tail\\", u"say \"hi\"", u"--exit", u"3"};
  const kr::platform::StartResult result = kr::platform::runProgram(start, &sink);
  EXPECT_EQ(result.failure, kr::platform::StartFailure::None);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(output.find("\"a b\" \"\" tail\\ \"say \\\"hi\\\"\" --exit 3]"), std::string::npos) << output;
  start.program = u"no-such-program-anywhere";
  EXPECT_EQ(kr::platform::runProgram(start, nullptr).failure, kr::platform::StartFailure::NotFound);
}

TEST(WindowsProcesses, EnvironmentValuesAreSeenSetAndUnset) {
  EXPECT_FALSE(kr::platform::environmentValue("VELTRIX_SURELY_UNSET_VARIABLE"));
  const auto path = kr::platform::environmentValue("PATH");
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->empty());
}

}  // namespace

/*
 * Checks how a command line is split and how programs are started: with their output captured,
 * with a formatted argument string, or through a runner program. The fixture replaces two sinks,
 * one for messages to the user and one for log lines, and both record into static vectors that
 * SetUp empties. The programs are real system tools or small shell scripts written into a scratch
 * folder. Where a start does not wait for the program to end, the test polls for a file the
 * program writes.
 */
#include "foundation/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "file_tree.h"
#include "foundation/command_line.h"
#include "foundation/log.h"
#include "foundation/stream.h"
#include "platform/codepage.h"
#include "scratch_dir.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using kr::test::readWhole;
using kr::test::ScratchDir;
using kr::test::waitUntil;
using kr::test::writeTree;

using kr::StreamPtr;

// Copies by length and not up to a zero byte, since captured output may hold zeros. The size of a
// memory stream is its position, which after writing is the number of bytes written.
std::string captured(DataStream* stream) {
  const auto size = static_cast<std::size_t>(KR_Stream_size(stream));
  const auto* bytes = reinterpret_cast<const char*>(KR_Stream_memoryBuffer(stream));
  return std::string(bytes, size);
}

// Messages for the user and trace lines, collected instead of shown or printed.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messages().clear();
    traces().clear();
    KR_Process_setMessageSink(&recordMessage, nullptr);
    previousLog_ = KR_Log_sink.exchange(&recordTrace);
  }
  void TearDown() override {
    KR_Process_setMessageSink(nullptr, nullptr);
    KR_Log_sink.store(previousLog_);
  }

  // The sinks are static functions registered with a null context, so they cannot reach the
  // fixture object. What they record lives in static storage and outlasts a test, hence the
  // clearing in SetUp.
  static std::vector<std::u16string>& messages() {
    static std::vector<std::u16string> m;
    return m;
  }
  static std::vector<std::string>& traces() {
    static std::vector<std::string> t;
    return t;
  }
  static void recordMessage(void*, const char16_t* text) { messages().emplace_back(text); }
  static void recordTrace(void*, const char*, int, const char*, int, int, const char* text) {
    traces().emplace_back(text);
  }

  // Each call opens a new growable memory stream, so the output replaces the string's old content.
  // Pass a null output when just the exit code matters.
  int capture(const char16_t* program, const char16_t* commandLine, std::string* output,
              const char16_t* folder = nullptr) {
    StreamPtr stream(KR_Stream_openMemory(nullptr, 0, 1));
    const int code = KR_Process_runCapture(folder, program, commandLine, stream.get());
    if (output != nullptr) *output = captured(stream.get());
    return code;
  }

  KR_LogSink previousLog_ = nullptr;
};

TEST(CommandLine, SplitsByTheWindowsRuntimeRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  };
  // Backslashes are special only in front of a quote: each pair gives one backslash, and an odd
  // one left over makes the quote literal. Three backslashes and a quote thus give one backslash
  // and a quote. Inside quotes, two quotes in a row give one. An empty pair of quotes is an empty
  // argument, while blanks alone give none.
  const Case cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"prog", {u"prog"}},
      {u"\"C:\\Program Files\\x.exe\" a  b\tc", {u"C:\\Program Files\\x.exe", u"a", u"b", u"c"}},
      {u"p \"a b\" \"\"", {u"p", u"a b", u""}},
      {u"p a\\\\b \\\\\\\\", {u"p", u"a\\\\b", u"\\\\\\\\"}},
      {u"p \\\"x\\\"", {u"p", u"\"x\""}},
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
      {u"p \"a\\\\\\\"b\"", {u"p", u"a\\\"b"}},
      {u"p \"say \"\"hi\"\"\"", {u"p", u"say \"hi\""}},
      {u"p x\"y z\"w", {u"p", u"xy zw"}},
      {u"\"unterminated prog", {u"unterminated prog"}},
      {u"p \"open to the end", {u"p", u"open to the end"}},
      {u"dir\\prog.exe -f", {u"dir\\prog.exe", u"-f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(c.line));
    EXPECT_EQ(kr::splitCommandLine(c.line), c.arguments);
  }
}

TEST_F(ProcessTest, RunCaptureGivesTheExitCode) {
  // A program ended by a signal reports 128 plus the signal number, as shells do. In the last case
  // the shell kills itself with signal 9, which gives 137.
  const std::pair<const char16_t*, int> cases[] = {
      {u"sh -c \"exit 0\"", 0},
      {u"sh -c \"exit 3\"", 3},
      {u"sh -c \"exit 255\"", 255},
      {u"sh -c \"kill -9 $$\"", 128 + 9},
  };
  for (auto [line, expected] : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(line));
    EXPECT_EQ(capture(u"/bin/sh", line, nullptr), expected);
    // Without a stream to write to, the exit code must come out the same.
    EXPECT_EQ(KR_Process_runCapture(nullptr, u"/bin/sh", line, nullptr), expected);
  }
  // A non-zero exit code is a normal result and not a failed start, so the user is told nothing.
  EXPECT_TRUE(messages().empty());
}

TEST_F(ProcessTest, RunCaptureReadsOutputBeyondOneMebibyteWhileTheProgramRuns) {
  std::string out;
  // This is more than a pipe holds. If the output were read only after the program ended, head
  // would block on the full pipe and never end.
  EXPECT_EQ(capture(u"/usr/bin/head", u"head -c 3000000 /dev/zero", &out), 0);
  ASSERT_EQ(out.size(), 3000000u);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST_F(ProcessTest, RunCaptureTakesStandardErrorTooAndGivesAnEmptyInput) {
  std::string out;
  // With no arguments cat copies its standard input, so it ends at once only if that input is
  // empty. The order of the three words shows that both outputs go into one stream as they are
  // written.
  EXPECT_EQ(capture(u"/bin/sh", u"sh -c \"echo out; echo err 1>&2; cat; echo end\"", &out), 0);
  EXPECT_EQ(out, "out\nerr\nend\n");
}

TEST_F(ProcessTest, RunCapturePassesTheArgumentsAndRunsInTheWorkingFolder) {
  ScratchDir scratch;
  std::string out;
  // The printf tool repeats its format for each argument, so every argument shows up in its own
  // pair of brackets and a wrong split is visible.
  EXPECT_EQ(capture(u"/usr/bin/printf", u"printf [%s] a \"b c\" \"say \"\"hi\"\"\" \\\"q\\\"", &out), 0);
  EXPECT_EQ(out, "[a][b c][say \"hi\"][\"q\"]");
  // A null command line is accepted, and the program then runs without extra arguments.
  EXPECT_EQ(capture(u"/bin/pwd", nullptr, &out, scratch.path().u16string().c_str()), 0);
  EXPECT_EQ(out, scratch.path().string() + "\n");
}

TEST_F(ProcessTest, ProgramsDoNotInheritTheCallersOpenFiles) {
  ScratchDir scratch;
  // A file opened this way is normally passed on to child processes, so the start itself must keep
  // it from the program.
  std::FILE* open = std::fopen(scratch.file("held open").c_str(), "w");
  ASSERT_NE(open, nullptr);
  const std::u16string probe =
      u"sh -c \"test -e /proc/self/fd/" + kr::platform::utf8ToUtf16(std::to_string(fileno(open))) + u"\"";
  EXPECT_EQ(capture(u"/bin/sh", probe.c_str(), nullptr), 1);
  // Descriptor 2 does exist in the program. This shows that the probe works and that the 1 above
  // means the file was really absent.
  EXPECT_EQ(capture(u"/bin/sh", u"sh -c \"test -e /proc/self/fd/2\"", nullptr), 0);
  std::fclose(open);
}

TEST_F(ProcessTest, RunCaptureOfAProgramThatCannotStartTellsTheUserAndGivesMinusTwo) {
  ScratchDir scratch;
  writeTree(scratch.file("not-executable"), "#!/bin/sh\n");
  // The numbers match the Linux error codes: 2 for no such file and 13 for permission denied. A
  // folder given as the program also yields 13.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/nonexistent/program.exe", u"CreateProcess[2] error!"},
      {scratch.path().u16string(), u"CreateProcess[13] error!"},
      {scratch.wide("not-executable"), u"CreateProcess[13] error!"},
      // Not looked up on the search path: "sh" is taken from the current folder.
      {u"sh", u"CreateProcess[2] error!"},
  };
  for (const auto& [program, message] : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(program));
    // SetUp runs once for the whole test, so each case has to empty the list before expecting
    // exactly one message.
    messages().clear();
    std::string out;
    EXPECT_EQ(capture(program.c_str(), u"x", &out), -2);
    EXPECT_EQ(messages(), std::vector<std::u16string>{message});
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(ProcessTest, RunWaitsForTheExitCodeWhenAskedAndFormatsTheArguments) {
  int exitCode = -1;
  // The argument string starts after the program name here, unlike the line for
  // KR_Process_runCapture, which begins with it.
  EXPECT_EQ(KR_Process_run(0, &exitCode, u"/bin/sh", u"-c \"exit %d\"", 7), 1);
  EXPECT_EQ(exitCode, 7);
  // A bare name is looked up on the search path, as the system's shell does.
  EXPECT_EQ(KR_Process_run(1, &exitCode, u"sh", u"-c \"exit %u\"", 4u), 1);
  EXPECT_EQ(exitCode, 4);

  ScratchDir scratch;
  const std::u16string marker = scratch.wide("started by run");
  // With no place for an exit code, the result 1 tells only that the program was started, so its
  // file is polled for. 255 as %x gives ff and %% gives one percent sign. The single quotes keep
  // the marker's path, which has spaces, in one piece.
  EXPECT_EQ(
      KR_Process_run(1, nullptr, u"/bin/sh", u"-c \"echo %s %x%% > '%s'\"", u"ok", 255u, marker.c_str()), 1);
  EXPECT_TRUE(waitUntil([&] { return readWhole(scratch.file("started by run")) == "ok ff%\n"; }));
}

TEST_F(ProcessTest, RunRefusesMissingProgramsAndArgumentsThatWouldBeCut) {
  // The starting value -1 must survive the refused runs, which shows that a refusal leaves the
  // exit code unwritten.
  int exitCode = -1;
  EXPECT_EQ(KR_Process_run(0, &exitCode, u"/nonexistent/notepad.exe", u"%s", u"log.txt"), 0);
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(KR_Process_run(0, &exitCode, nullptr, u""), 0);
  const std::u16string longArgument(256, u'a');  // one more than the 255 that fit
  EXPECT_EQ(KR_Process_run(0, &exitCode, u"/bin/true", u"%s", longArgument.c_str()), 0);
  // A conversion the formatter does not know refuses the run as well.
  EXPECT_EQ(KR_Process_run(0, &exitCode, u"/bin/sh", u"-c %q"), 0);
  EXPECT_EQ(exitCode, -1);
  // Dropping one character leaves 255, which just fits, so the program runs and its exit code 0
  // replaces the -1.
  EXPECT_EQ(KR_Process_run(0, &exitCode, u"/bin/true", u"%s", longArgument.substr(1).c_str()), 1);
  EXPECT_EQ(exitCode, 0);
}

// A stand-in runner that notes where it was started and with what.
class ShellExecuteTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    // The tool gets no execute permission here, so it can run only by way of the runner until a
    // test grants that permission.
    writeTree(scratch.file("tools/DownloadTool.exe"),
              "#!/bin/sh\npwd > started\necho self \"$@\" >> started\n");
    writeTree(scratch.file("runner"), "#!/bin/sh\npwd > started\necho runner \"$@\" >> started\n");
    fs::permissions(scratch.file("runner"), fs::perms::owner_all);
    writeTree(scratch.file("not-a-program"), "data");
    // The variable may already be set where the tests run. An empty old_ means it was not, and
    // TearDown then removes it instead of setting it.
    if (const char* old = std::getenv("VELTRIX_WINDOWS_RUNNER")) old_ = old;
  }
  void TearDown() override {
    if (old_) {
      setenv("VELTRIX_WINDOWS_RUNNER", old_->c_str(), 1);
    } else {
      unsetenv("VELTRIX_WINDOWS_RUNNER");
    }
    ProcessTest::TearDown();
  }
  void useRunner(const std::string& runner) { setenv("VELTRIX_WINDOWS_RUNNER", runner.c_str(), 1); }
  std::u16string tool() const { return scratch.wide("tools/DownloadTool.exe"); }
  // The start does not wait for the script, and the script writes its two lines one after the
  // other. Comparing the whole content keeps polling past a half-written file.
  bool started(const std::string& expected) const {
    return waitUntil([&] { return readWhole(scratch.file("tools/started")) == expected; });
  }

  ScratchDir scratch;
  std::optional<std::string> old_;
};

TEST_F(ShellExecuteTest, StartsTheProgramThroughTheRunnerFromItsOwnFolder) {
  useRunner(scratch.file("runner").string());
  EXPECT_EQ(KR_Window_shellExecuteExOpen(tool().c_str()), 1);
  // The runner gets the bare file name, which resolves because it is started in the tool's own
  // folder.
  EXPECT_TRUE(started((scratch.file("tools")).string() + "\nrunner DownloadTool.exe\n"));
  EXPECT_TRUE(traces().empty());
}

TEST_F(ShellExecuteTest, AnEmptyRunnerStartsTheProgramItself) {
  useRunner("");
  // With an empty runner the tool is started directly and so needs the execute permission itself.
  fs::permissions(scratch.file("tools/DownloadTool.exe"), fs::perms::owner_all);
  EXPECT_EQ(KR_Window_shellExecuteExOpen(tool().c_str()), 1);
  EXPECT_TRUE(started((scratch.file("tools")).string() + "\nself\n"));
}

TEST_F(ShellExecuteTest, NotFoundAndRefusedGiveZeroWithATraceLine) {
  struct Case {
    const char* what;
    std::string runner;
    std::u16string program;
    std::string trace;
  };
  // A missing program and a missing runner give the same trace, that the file to execute was not
  // found. A runner without execute permission gives the one saying that the user refused to raise
  // the rights.
  const Case cases[] = {
      {"missing program", scratch.file("runner").string(), scratch.wide("tools/Missing.exe"),
       "所要执行的文件没有找到"},
      {"missing runner", scratch.file("no-runner").string(), tool(), "所要执行的文件没有找到"},
      {"runner not executable", scratch.file("not-a-program").string(), tool(), "提升权限被用户拒绝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    traces().clear();
    useRunner(c.runner);
    EXPECT_EQ(KR_Window_shellExecuteExOpen(c.program.c_str()), 0);
    EXPECT_EQ(traces(), std::vector<std::string>{c.trace});
  }
  EXPECT_EQ(KR_Window_shellExecuteExOpen(nullptr), 0);
  // Both scripts would create this file when started, so its absence shows that none of the failed
  // calls ran anything.
  EXPECT_FALSE(fs::exists(scratch.file("tools/started")));
}

}  // namespace

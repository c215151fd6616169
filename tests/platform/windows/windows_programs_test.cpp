// Windows programs run through the runner in the test run's private prefix: the command line
// reaches them blank for blank, their exit codes and output come back unchanged, a hanging one
// is ended at its limit, and paths handed to them name the same files.
#include "platform/windows_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_tree.h"
#include "platform/codepage.h"
#include "scratch_dir.h"
#include "wait_until.h"

namespace {

using kr::platform::StartFailure;
using kr::platform::WindowsProgramResult;
using kr::platform::WindowsProgramStart;

// Starts the small test programs through runWindowsProgram and startWindowsProgram and compares
// what comes back with what was asked of them. Most cases go through runEcho, which runs
// echo_command_line and gathers its output in a Captured. That program first prints its command
// line in brackets, so an expected output begins with echoed() of the same line, followed by what
// the line's options add. The path case also changes LC_ALL for the process and sets it back at
// its end.
std::u16string testProgram(const char* name) {
  return (std::filesystem::path(KR_WINDOWS_PROGRAM_DIR) / (std::string(name) + ".exe")).u16string();
}

struct Captured {
  WindowsProgramResult result;
  std::string output;
};

Captured runCaptured(const WindowsProgramStart& start) {
  Captured captured;
  // The sink writes into the local captured by reference, which is sound because the run is over
  // before this function returns. Pieces are joined in the order they arrive, with no regard to
  // where they were split.
  const kr::platform::OutputSink sink = [&](std::span<const std::uint8_t> bytes) {
    captured.output.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  captured.result = kr::platform::runWindowsProgram(start, &sink);
  return captured;
}

// The given line is the program's whole command line, with no program name put in front, which is
// why the options in the cases start with a blank. A limit of 0 serves the runs that are expected
// to end by themselves.
Captured runEcho(const std::u16string& commandLine, const std::u16string& folder = {},
                 std::uint32_t limitMs = 0) {
  return runCaptured(WindowsProgramStart{testProgram("echo_command_line"), commandLine, folder, limitMs});
}

std::string echoed(const std::u16string& commandLine) {
  return "cmdline:[" + kr::platform::utf16ToUtf8(commandLine) + "]\n";
}

TEST(WindowsPrograms, TheCommandLineArrivesBlankForBlank) {
  // The lines hold what splitting into arguments and joining again would lose: blanks at either
  // end, doubled blanks, empty quotes, escaped quotes and a tab.
  const std::u16string lines[] = {
      u" -tonorflash -dev br25 -boot 0x12000 -div8 -wait 300 -uboot uboot.boot -app app.bin cfg_tool.bin "
      u"-res "
      u"tone.cfg  -uboot_compress",
      u" -tonorflash -dev br21 -boot 0x2000 -div6 -wait 300  -f uboot.boot sdk.app bt_cfg.bin -key "
      u"AC690X.key",
      u"   three leading blanks and two trailing  ",
      u" \"a quoted  text\" \"\" \\\"escaped\\\" back\\\\slash",
      u" 中文 参数\t tab",
  };
  for (const std::u16string& line : lines) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(line));
    const Captured captured = runEcho(line);
    // Stops here on a failed start, as the comparisons below would only add noise.
    ASSERT_EQ(captured.result.failure, StartFailure::None);
    EXPECT_FALSE(captured.result.timedOut);
    EXPECT_EQ(captured.output, echoed(line));
  }
  // No command line at all: the program gets its own quoted path, as Windows gives it.
  const auto self = kr::platform::windowsPathOf(testProgram("echo_command_line"));
  ASSERT_TRUE(self);
  EXPECT_EQ(runEcho(u"").output, echoed(u"\"" + *self + u"\""));
}

TEST(WindowsPrograms, ExitCodesComeBackAsTheProgramGaveThem) {
  struct Case {
    const char16_t* line;
    int exitCode;
  };
  // The last two do not fit the eight bits of a POSIX exit status: 70000 would come back as 112.
  // The hexadecimal one has its top bit set and is therefore compared as a negative int,
  // -1073741819.
  const Case cases[] = {{u" --exit 0", 0},         {u" --exit 1", 1},
                        {u" --exit 8", 8},         {u" --exit 255", 255},
                        {u" --exit 70000", 70000}, {u" --exit 0xC0000005", static_cast<int>(0xC0000005u)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(c.line));
    const Captured captured = runEcho(c.line);
    ASSERT_EQ(captured.result.failure, StartFailure::None);
    EXPECT_EQ(captured.result.exitCode, c.exitCode);
  }
}

TEST(WindowsPrograms, OutputAndErrorsArePassedOnByteForByte) {
  const Captured captured = runEcho(u" --bytes");
  ASSERT_EQ(captured.result.failure, StartFailure::None);
  std::string expected = echoed(u" --bytes");
  // The run of all values includes the null byte and both line-end characters, so an output cut at
  // a null or with changed line ends does not match.
  for (int i = 0; i < 256; ++i) expected.push_back(static_cast<char>(i));
  // The line for standard error is expected last, since both streams reach the one sink in the
  // order the program wrote them.
  expected += "\n\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF.\r\nto standard error\n";
  EXPECT_EQ(captured.output, expected);
  // Without a sink the program still runs to its end.
  const WindowsProgramResult quiet = kr::platform::runWindowsProgram(
      WindowsProgramStart{testProgram("echo_command_line"), u" --exit 5", {}, 0}, nullptr);
  EXPECT_EQ(quiet.failure, StartFailure::None);
  EXPECT_EQ(quiet.exitCode, 5);
}

TEST(WindowsPrograms, AHangingProgramIsEndedAtItsLimit) {
  const Captured captured = runEcho(u" --hang", {}, 1000);
  // Being ended at the limit is told by timedOut alone; the start itself did succeed.
  EXPECT_EQ(captured.result.failure, StartFailure::None);
  EXPECT_TRUE(captured.result.timedOut);
  // What it said before it hung is kept.
  EXPECT_EQ(captured.output, echoed(u" --hang"));
}

TEST(WindowsPrograms, AProgramThatIsNotThereDoesNotStart) {
  kr::test::ScratchDir scratch;
  // The extension and the first two letters are those of a real program, so neither is enough to
  // get it started.
  scratch.put("not-a-program.exe", "MZ but nothing else");
  struct Case {
    const char* what;
    std::u16string program;
    std::u16string folder;
  };
  // Each row has one thing wrong. The third names a program that does exist, so that only its
  // working folder can be the reason.
  const Case cases[] = {
      {"missing file", scratch.wide("missing.exe"), {}},
      {"a folder", scratch.path().u16string(), {}},
      {"missing working folder", testProgram("echo_command_line"), scratch.wide("no such folder")},
      {"not a program", scratch.wide("not-a-program.exe"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Captured captured = runCaptured(WindowsProgramStart{c.program, u" --exit 0", c.folder, 0});
    EXPECT_NE(captured.result.failure, StartFailure::None);
    EXPECT_EQ(captured.output, "");
    // Starting without waiting has to report the same failures, although nobody is there to see
    // the program end.
    EXPECT_NE(kr::platform::startWindowsProgram(WindowsProgramStart{c.program, {}, c.folder, 0}).failure,
              StartFailure::None);
  }
}

// Paths with blanks and Chinese characters, under the caller's character set and under one that
// cannot spell them.
TEST(WindowsPrograms, WindowsPathsNameTheSameFilesAndFolders) {
  kr::test::ScratchDir scratch;
  const char* folders[] = {"plain", "with  two blanks", "中文 文件夹"};
  // The null entry must stay first: LC_ALL is not set back between the rounds, so the caller's own
  // locale is gone once "C" has been set.
  const char* locales[] = {nullptr, "C"};
  const char* previous = std::getenv("LC_ALL");
  // A copy is kept because setenv may make the pointer from getenv invalid.
  const std::string saved = previous == nullptr ? "" : previous;
  for (const char* locale : locales) {
    if (locale != nullptr) setenv("LC_ALL", locale, 1);
    for (const char* folder : folders) {
      SCOPED_TRACE(std::string(folder) + " under " + (locale == nullptr ? "the caller's locale" : locale));
      const std::string content = std::string("content of ") + folder;
      kr::test::writeTree(scratch.file(folder) / "数据 file.txt", content);
      const auto file = kr::platform::windowsPathOf((scratch.file(folder) / "数据 file.txt").u16string());
      const auto asFolder = kr::platform::windowsPathOf(scratch.file(folder).u16string() + u"/");
      ASSERT_TRUE(file && asFolder);
      // A folder given with a closing slash keeps a closing backslash, so a file name can be added
      // to it directly.
      EXPECT_EQ(asFolder->back(), u'\\');
      EXPECT_EQ(*file, *asFolder + u"数据 file.txt");
      // A file that a program is still to write has its name too.
      EXPECT_EQ(kr::platform::windowsPathOf((scratch.file(folder) / "SD_UpdateDV.bin").u16string()),
                *asFolder + u"SD_UpdateDV.bin");
      // The program opens the converted path itself, which proves that it names the same file and
      // not merely a likely spelling.
      const Captured read = runEcho(u" --read " + *file);
      EXPECT_EQ(read.output, echoed(u" --read " + *file) + "read:[" + content + "]\n");
      const Captured cwd = runEcho(u" --cwd", scratch.wide(folder));
      // The program's current folder is printed without a closing backslash, so the one in
      // asFolder is cut off before comparing.
      EXPECT_EQ(cwd.output, echoed(u" --cwd") + "cwd:[" +
                                kr::platform::utf16ToUtf8(asFolder->substr(0, asFolder->size() - 1)) + "]\n");
    }
  }
  if (previous == nullptr) {
    unsetenv("LC_ALL");
  } else {
    setenv("LC_ALL", saved.c_str(), 1);
  }
  EXPECT_FALSE(kr::platform::windowsPathOf(u""));
}

// In the command line --marker has to be the last option, because the program takes the rest of
// the line as the file's name. It makes the file before it hangs, whatever the order of the words.
TEST(WindowsPrograms, AStartedProgramRunsOnWithoutBeingWaitedFor) {
  kr::test::ScratchDir scratch;
  const std::filesystem::path folder = scratch.file("started 启动");
  std::filesystem::create_directory(folder);
  // It makes its marker and then hangs: returning at all shows that it was not waited for.
  const WindowsProgramResult started = kr::platform::startWindowsProgram(WindowsProgramStart{
      testProgram("echo_command_line"), u" --hang --marker marker.txt", folder.u16string(), 0});
  ASSERT_EQ(started.failure, StartFailure::None);
  EXPECT_FALSE(started.timedOut);
  // The start may return before the program has got as far as its marker, so the file is waited
  // for.
  EXPECT_TRUE(kr::test::waitUntil([&] { return std::filesystem::exists(folder / "marker.txt"); }));
  // The hanging program is still there at this point and is left running; the --end call of the
  // prefix setup ends it.
  EXPECT_TRUE(kr::platform::windowsProgramsMayRun());
}

}  // namespace

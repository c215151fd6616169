// The private prefix is made once, private to the user, and again when a first making was cut
// short. A stand-in runner notes the runner's steps, so that these cases take no real prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file_tree.h"
#include "platform/foreign_windows.h"
#include "platform/windows_programs.h"
#include "scratch_dir.h"

namespace {

// Judges prepareWindowsPrefix by the log of a shell script that stands where the real runner
// would. The fixture leads the data folder and the runner into a fresh scratch folder through
// environment variables, and puts the caller's values back afterwards. The cases then prepare the
// prefix, count the "wineboot --init" lines in the log and look at what stands at the prefix's
// path.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  // The mask drops the file type and keeps the permission bits. A path that stat cannot read gives
  // 0, which cannot pass for the 0700 expected below.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class PrefixCreation : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "VELTRIX_WINDOWS_RUNNER", "RUNNER_LOG", "RUNNER_FAILS"}) {
      // A variable that was not set gets no entry, so TearDown can tell it from one set to an
      // empty text.
      if (const char* value = std::getenv(name)) saved_[name] = value;
    }
    // The line is logged before the exit status is decided, so a failing run is counted too. The
    // sleep keeps one making going while other threads arrive. The last test succeeds while
    // RUNNER_FAILS is unset or empty.
    scratch_.put("runner",
                 "#!/bin/sh\necho \"$WINEPREFIX|$WINEDEBUG|$*\" >> \"$RUNNER_LOG\"\nsleep 0.2\n"
                 "[ -z \"$RUNNER_FAILS\" ]\n");
    std::filesystem::permissions(scratch_.file("runner"), std::filesystem::perms::owner_all);
    setenv("VELTRIX_WINDOWS_RUNNER", scratch_.file("runner").c_str(), 1);
    setenv("RUNNER_LOG", scratch_.file("runner.log").c_str(), 1);
    setenv("XDG_DATA_HOME", scratch_.file("data home").c_str(), 1);
    unsetenv("RUNNER_FAILS");
  }
  void TearDown() override {
    for (const char* name : {"XDG_DATA_HOME", "VELTRIX_WINDOWS_RUNNER", "RUNNER_LOG", "RUNNER_FAILS"}) {
      if (saved_.count(name) != 0) {
        setenv(name, saved_[name].c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  std::filesystem::path prefix() const { return scratch_.file("data home") / "veltrix" / "wine-prefix"; }
  std::string log() const { return scratch_.read("runner.log"); }

  kr::test::ScratchDir scratch_;
  std::map<std::string, std::string> saved_;
};

TEST_F(PrefixCreation, FirstUsesAtTheSameTimeMakeItOnceAndPrivately) {
  std::vector<std::thread> users;
  bool ready[4] = {};
  // Each r refers to its own element of ready, so the threads need no lock, and the joins come
  // before the reading.
  for (bool& r : ready) users.emplace_back([&r] { r = kr::platform::prepareWindowsPrefix(); });
  for (std::thread& user : users) user.join();
  for (const bool r : ready) EXPECT_TRUE(r);
  EXPECT_EQ(countOf(log(), "|wineboot --init"), 1) << log();
  // The script writes one line per call, so equal counts mean that every call had this prefix and
  // "-all" set.
  EXPECT_EQ(countOf(log(), prefix().string() + "|-all|"), countOf(log(), "\n")) << log();
  EXPECT_EQ(modeOf(prefix()), 0700u);
  EXPECT_EQ(modeOf(prefix().parent_path()), 0700u);
  // Later uses find it made.
  EXPECT_TRUE(kr::platform::prepareWindowsPrefix());
  EXPECT_EQ(countOf(log(), "|wineboot --init"), 1);
  // Nothing of this looked for a running server by starting one.
  EXPECT_FALSE(kr::platform::windowsProgramsMayRun());
}

TEST_F(PrefixCreation, AMakingThatFailedOrWasCutShortIsDoneAgain) {
  setenv("RUNNER_FAILS", "1", 1);
  EXPECT_FALSE(kr::platform::prepareWindowsPrefix());
  unsetenv("RUNNER_FAILS");
  // What the failed making left, and what a crashed one would, is not taken for a prefix.
  kr::test::writeTree(prefix() / "half-made", "left over");
  EXPECT_TRUE(kr::platform::prepareWindowsPrefix());
  EXPECT_EQ(countOf(log(), "|wineboot --init"), 2) << log();
  EXPECT_FALSE(std::filesystem::exists(prefix() / "half-made"));
}

TEST_F(PrefixCreation, ALinkInPlaceOfThePrefixIsNotUsed) {
  std::filesystem::create_directories(scratch_.file("elsewhere"));
  std::filesystem::create_directories(prefix().parent_path());
  std::filesystem::create_directory_symlink(scratch_.file("elsewhere"), prefix());
  EXPECT_TRUE(kr::platform::prepareWindowsPrefix());
  // The link itself has to go, while the folder it pointed to stays.
  EXPECT_FALSE(std::filesystem::is_symlink(prefix()));
  EXPECT_TRUE(std::filesystem::exists(scratch_.file("elsewhere")));
  EXPECT_EQ(countOf(log(), "|wineboot --init"), 1);
}

// Without a private prefix no program of it can run, and asking must not start the runner.
TEST(ForeignWindowsWithoutPrefix, NothingRunsAndNothingIsStarted) {
  kr::test::ScratchDir home;
  std::filesystem::create_directories(home.file("with-folder/veltrix/wine-prefix"));
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous == nullptr ? "" : previous;
  for (const char* data : {"fresh", "with-folder"}) {
    SCOPED_TRACE(data);
    setenv("XDG_DATA_HOME", home.file(data).c_str(), 1);
    EXPECT_FALSE(kr::platform::windowsProgramsMayRun());
    EXPECT_TRUE(kr::platform::findWindowsByTitle(u"Veltrix test window").empty());
  }
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(home.file("fresh")));
  EXPECT_TRUE(std::filesystem::is_empty(home.file("with-folder/veltrix/wine-prefix")));
}

}  // namespace

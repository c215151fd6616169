// Another program's windows: found by part of the title, hidden, its controls found, text set, a
// button clicked with the exact messages, and closed; handles of windows that are gone fail
// cleanly. On Linux through the helper in the test run's prefix, in the Windows tree with the
// system's own calls.
#include "platform/foreign_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "file_tree.h"
#include "platform/codepage.h"
#include "platform/windows_programs.h"
#include "scratch_dir.h"
#include "wait_until.h"

namespace {

using kr::platform::ForeignWindow;

constexpr int kBoxId = 1039;
constexpr int kButtonId = 1038;

std::u16string testProgram(const char* name) {
  return (std::filesystem::path(KR_WINDOWS_PROGRAM_DIR) / (std::string(name) + ".exe")).u16string();
}

// A title no other test's window has: the tests share one prefix and may run at the same time.
std::u16string uniqueTitle() {
  std::random_device seed;
  return u"Veltrix test window  " + kr::platform::utf8ToUtf16(std::to_string(seed()));
}

class ForeignWindows : public testing::Test {
 protected:
  void SetUp() override {
    title_ = uniqueTitle();
    const auto started = kr::platform::startWindowsProgram(kr::platform::WindowsProgramStart{
        testProgram("test_window"), u" " + title_, scratch_.path().u16string(), 0});
    ASSERT_EQ(started.failure, kr::platform::StartFailure::None);
    ASSERT_TRUE(kr::test::waitUntil([&] { return !kr::platform::findWindowsByTitle(title_).empty(); }));
    window_ = kr::platform::findWindowsByTitle(title_).front();
  }
  void TearDown() override {
    if (window_ != 0) kr::platform::closeWindow(window_);
  }
  bool noted(const char* file, const std::string& expected) const {
    return kr::test::waitUntil([&] { return kr::test::readWhole(scratch_.file(file)) == expected; });
  }

  kr::test::ScratchDir scratch_;
  std::u16string title_;
  ForeignWindow window_ = 0;
};

TEST_F(ForeignWindows, FoundByAnyPartOfTheTitleAndOnlyThen) {
  EXPECT_EQ(kr::platform::findWindowsByTitle(title_), std::vector<ForeignWindow>{window_});
  EXPECT_EQ(kr::platform::findWindowsByTitle(title_.substr(8, 12)).size() >= 1, true);
  EXPECT_TRUE(kr::platform::findWindowsByTitle(title_ + u"!").empty());
  EXPECT_TRUE(kr::platform::findWindowsByTitle(u"窗口 that no program has").empty());
}

TEST_F(ForeignWindows, TheTextBoxGetsTheTextAndTheButtonTheClickMessages) {
  const auto box = kr::platform::dialogControl(window_, kBoxId);
  const auto button = kr::platform::dialogControl(window_, kButtonId);
  ASSERT_TRUE(box && button);
  EXPECT_NE(*box, *button);
  EXPECT_FALSE(kr::platform::dialogControl(window_, 4242));
  const std::u16string path = u"Z:\\中文 路径\\SD_UpdateDV.bin";
  EXPECT_TRUE(kr::platform::setWindowText(*box, path));
  EXPECT_TRUE(kr::platform::postButtonClick(*button, kButtonId));
  EXPECT_TRUE(
      noted("button.txt",
            "command id=1038 from=button\nmove flags=1 at=0,0\ndown flags=1 at=0,0\nup flags=1 at=0,0\n"));
  // The text was set before the click arrived: the send waits for the window to take it.
  EXPECT_TRUE(noted("clicks.txt", kr::platform::utf16ToUtf8(path) + "\n"));
}

TEST_F(ForeignWindows, HiddenThenClosedThenGone) {
  EXPECT_TRUE(kr::platform::hideWindow(window_));
  EXPECT_TRUE(noted("shown.txt", "shown\nhidden\n"));
  EXPECT_TRUE(kr::platform::closeWindow(window_));
  EXPECT_TRUE(noted("closed.txt", "closed\n"));
  EXPECT_TRUE(kr::test::waitUntil([&] { return kr::platform::findWindowsByTitle(title_).empty(); }));
  const ForeignWindow gone = window_;
  window_ = 0;
  struct Case {
    const char* what;
    ForeignWindow window;
  };
  for (const Case& c : {Case{"a window that is gone", gone}, Case{"no window", 0}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(kr::platform::hideWindow(c.window));
    EXPECT_FALSE(kr::platform::closeWindow(c.window));
    EXPECT_FALSE(kr::platform::dialogControl(c.window, kBoxId));
    EXPECT_FALSE(kr::platform::setWindowText(c.window, u"text"));
    EXPECT_FALSE(kr::platform::postButtonClick(c.window, kButtonId));
  }
}

}  // namespace

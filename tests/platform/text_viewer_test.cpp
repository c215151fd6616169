// The log is shown in the text viewer named by the setting or the environment, with its path as
// the one argument and without waiting.
#include "platform/text_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "scratch_dir.h"
#include "wait_until.h"

namespace {

// The viewer setting is an environment variable shared by the whole process, so each test's change
// is undone afterwards.
class TextViewer : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv("VELTRIX_TEXT_VIEWER")) saved_ = old;
    scratch_.put("viewer", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.seen\"\n");
    std::filesystem::permissions(scratch_.file("viewer"), std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    // A variable that was set but empty is restored as empty; only one that was absent is removed.
    if (saved_) {
      setenv("VELTRIX_TEXT_VIEWER", saved_->c_str(), 1);
    } else {
      unsetenv("VELTRIX_TEXT_VIEWER");
    }
  }
  kr::test::ScratchDir scratch_;
  std::optional<std::string> saved_;
};

TEST_F(TextViewer, TheViewerGetsThePathAsItsOneArgument) {
  setenv("VELTRIX_TEXT_VIEWER", scratch_.file("viewer").c_str(), 1);
  // The blank in the name would split the path in two if it passed through a shell unquoted.
  const std::string log = scratch_.file("下载 info.txt").string();
  EXPECT_TRUE(kr::platform::showTextFile(scratch_.file("下载 info.txt").u16string()));
  // The viewer runs on its own, so its output may appear only after the call has returned.
  EXPECT_TRUE(kr::test::waitUntil([&] { return scratch_.read("viewer.seen") == log + "|"; }));
}

TEST_F(TextViewer, NoViewerOrNoPathShowsNothing) {
  struct Case {
    const char* what;
    std::string viewer;
    std::u16string path;
  };
  // Only the last case names a viewer that exists, so there the empty path alone must stop the
  // start.
  const Case cases[] = {{"missing viewer", scratch_.file("no-viewer").string(), u"/tmp/log.txt"},
                        {"empty viewer", "", u"/tmp/log.txt"},
                        {"no path", scratch_.file("viewer").string(), u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("VELTRIX_TEXT_VIEWER", c.viewer.c_str(), 1);
    EXPECT_FALSE(kr::platform::showTextFile(c.path));
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("viewer.seen")));
}

}  // namespace

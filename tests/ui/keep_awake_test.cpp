// The update run keeps the computer awake while it writes (a logind inhibitor, here held by a
// stand-in logind on a private bus) and lets go at its end; without logind it goes on and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "foundation/log.h"
#include "logind_stand_in.h"
#include "update_fixture.h"
#include "wait_until.h"

namespace {

using kr::test::UpdateRunFixture;

// Asks logind for its inhibitors when the run first shows that it writes.
class InhibitorWatch : public kr::test::RecordingMainView {
 public:
  explicit InhibitorWatch(const kr::test::StandInLogind* logind) : logind_(logind) {}
  void setText(int control, std::u16string_view text) override {
    if (control == kr::ui::kProgressGroup && text == kr::ui::kUpdatingCaption && logind_ != nullptr)
      whileWriting = logind_->inhibitors();
    RecordingMainView::setText(control, text);
  }
  std::vector<std::string> whileWriting;

 private:
  const kr::test::StandInLogind* logind_;
};

std::mutex gLinesLock;
std::vector<std::string> gLines;

void keepLine(void*, const char*, int, const char*, int, int, const char* text) {
  std::lock_guard hold(gLinesLock);
  gLines.emplace_back(text);
}

class KeepAwakeRun : public UpdateRunFixture {
 protected:
  kr::ui::UpdateOutcome runWith(InhibitorWatch& view) {
    updater_.setView(&view);
    EXPECT_TRUE(connect());
    view.setText(kr::ui::kPackagePathEdit, writePackage(kr::test::samplePackage({})));
    const auto outcome = kr::ui::runWindowUpdate(updater_);
    updater_.setView(&view_);
    return outcome;
  }
};

TEST_F(KeepAwakeRun, WritingHoldsSleepOffAndTheEndLetsGo) {
  kr::test::StandInLogind logind;
  ASSERT_TRUE(logind.running());
  InhibitorWatch view(&logind);
  const auto outcome = runWith(view);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_TRUE(outcome.message.empty());
  ASSERT_EQ(view.whileWriting.size(), 1u);
  EXPECT_EQ(view.whileWriting[0].rfind("sleep:idle|veltrix|", 0), 0u) << view.whileWriting[0];
  EXPECT_EQ(view.whileWriting[0].substr(view.whileWriting[0].rfind('|')), "|block");
  EXPECT_TRUE(kr::test::waitUntil([&] { return logind.inhibitors().empty(); }));
}

TEST_F(KeepAwakeRun, WithoutLogindTheRunGoesOnAndTheLogSaysSo) {
  kr::test::StandInLogind busAlone(false);
  ASSERT_TRUE(busAlone.running());
  InhibitorWatch view(nullptr);
  const KR_LogSink previous = KR_Log_sink.exchange(keepLine);
  const auto outcome = runWith(view);
  KR_Log_sink.store(previous);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_TRUE(outcome.message.empty());
  std::lock_guard hold(gLinesLock);
  EXPECT_NE(std::find_if(gLines.begin(), gLines.end(),
                         [](const std::string& line) { return line.find("may sleep") != std::string::npos; }),
            gLines.end());
}

}  // namespace

// The main window's adapter: the front object's typed events in, the view's calls out, as the
// window shows them (the bar, the caption of group box 102, the title and buttons of a status
// refresh, control 100, the boxes of a run's end).
#include "ui/main_window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "recording_main_view.h"
#include "scratch_dir.h"
#include "ui/progress_captions.h"
#include "ui/update_run.h"
#include "ui/version_check.h"

namespace {

using kr::test::RecordingMainView;
using kr::ui::ProgressEvent;
using kr::ui::ProgressKind;
using kr::ui::ProgressPhase;

ProgressEvent progress(ProgressPhase phase, ProgressKind kind, int value = 0, int range = 10000) {
  ProgressEvent event;
  event.phase = phase;
  event.kind = kind;
  event.value = value;
  event.range = range;
  return event;
}

class WindowAdapter : public ::testing::Test {
 protected:
  // The view's calls since the last look.
  std::vector<std::string> newCalls() {
    const std::vector<std::string> all = view_.calls();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::u16string caption() { return view_.text(kr::ui::kProgressGroup); }

  RecordingMainView view_;
  kr::ui::MainWindowEvents events_{view_, u"Veltrix"};
  std::size_t seen_ = 0;
};

TEST_F(WindowAdapter, WritesShowTheirBarAndCaption) {
  events_.onProgress(progress(ProgressPhase::kWriting, ProgressKind::kBegun));
  EXPECT_EQ(newCalls(), (std::vector<std::string>{"position 0", "text 102"}));
  EXPECT_EQ(caption(), kr::ui::kUpdatingCaption);

  events_.onProgress(progress(ProgressPhase::kWriting, ProgressKind::kStarted));
  EXPECT_EQ(newCalls(), (std::vector<std::string>{"range 0..10000", "position 0"}));
  EXPECT_EQ(caption(), kr::ui::kUpdatingCaption) << "a new bar leaves the caption";

  ProgressEvent step = progress(ProgressPhase::kWriting, ProgressKind::kMoved, 1234);
  step.elapsedSeconds = 125;
  step.stepMessage = u"GPS";
  events_.onProgress(step);
  EXPECT_EQ(newCalls(), (std::vector<std::string>{"position 1234", "text 102"}));
  EXPECT_EQ(caption(), u"正在更新 GPS已更新 12.34%   時間 2分鐘5秒");
}

TEST_F(WindowAdapter, DownloadsMoveTheBarAndTheirMeasureWritesTheCaption) {
  events_.onProgress(progress(ProgressPhase::kDownloading, ProgressKind::kStarted));
  events_.onProgress(progress(ProgressPhase::kDownloading, ProgressKind::kMoved, 4567));
  EXPECT_EQ(newCalls(), (std::vector<std::string>{"range 0..10000", "position 0", "position 4567"}));
  EXPECT_EQ(caption(), u"") << "only the measure changes the caption";

  struct Case {
    std::int64_t perSecond;
    std::optional<std::int64_t> secondsLeft;
    const char16_t* caption;
  } const cases[] = {
      {150 * 1024, 65, u"下載進度：45.67% 速度150.00Kb/s  剩餘時間1分鐘5秒"},
      {0, std::nullopt, u"下載進度：45.67% 速度0.00Kb/s  "},
  };
  for (const Case& c : cases) {
    ProgressEvent measure = progress(ProgressPhase::kDownloading, ProgressKind::kMeasured, 4567);
    measure.bytesPerSecond = c.perSecond;
    measure.secondsLeft = c.secondsLeft;
    events_.onProgress(measure);
    EXPECT_EQ(newCalls(), std::vector<std::string>{"text 102"});
    EXPECT_EQ(caption(), c.caption);
  }

  // The zipped package's entry: a bar of its own size, the caption left as the download had it.
  events_.onProgress(progress(ProgressPhase::kUnpacking, ProgressKind::kStarted, 0, 70000));
  events_.onProgress(progress(ProgressPhase::kUnpacking, ProgressKind::kMoved, 4096, 70000));
  EXPECT_EQ(newCalls(), (std::vector<std::string>{"range 0..70000", "position 0", "position 4096"}));
}

struct OutcomeCase {
  const char* what;
  kr::ui::UpdateOutcome outcome;
  bool connected;
  bool settingsSector;
  std::u16string box;  // empty: none
  std::u16string boxCaption;
  kr::ui::MessageIcon icon;
  std::u16string groupCaption;
  std::vector<std::string> buttons;  // the calls after the box and caption
};

kr::ui::UpdateOutcome failed(int code) {
  kr::ui::UpdateOutcome outcome;
  outcome.end = kr::ui::UpdateEnd::kWriteFailed;
  outcome.resultCode = code;
  outcome.message = u"更新失敗！  " + kr::platform::utf8ToUtf16(std::to_string(code));
  return outcome;
}

kr::ui::UpdateOutcome succeeded() {
  kr::ui::UpdateOutcome outcome;
  outcome.succeeded = true;
  return outcome;
}

kr::ui::UpdateOutcome cancelled() {
  kr::ui::UpdateOutcome outcome;
  outcome.end = kr::ui::UpdateEnd::kSelectionCancelled;
  outcome.selectionCancelled = true;
  return outcome;
}

TEST_F(WindowAdapter, ARunsEndShowsItsBoxAndCaptionAndGivesTheButtonsBack) {
  const std::vector<std::string> allButtons{"enable 104", "enable 105", "enable 108", "enable 106"};
  const OutcomeCase cases[] = {
      {"failure", failed(-3), true, true, u"更新失敗！  -3", u"Veltrix", kr::ui::MessageIcon::kError,
       u"更新失敗！", allButtons},
      {"success", succeeded(), true, true, u"更新成功！", u"數據更新服務", kr::ui::MessageIcon::kInformation,
       u"更新成功！", allButtons},
      {"success on a card without settings",
       succeeded(),
       true,
       false,
       u"更新成功！",
       u"數據更新服務",
       kr::ui::MessageIcon::kInformation,
       u"更新成功！",
       {"enable 104", "enable 108", "enable 106"}},
      {"device gone",
       failed(-4),
       false,
       true,
       u"更新失敗！  -4",
       u"Veltrix",
       kr::ui::MessageIcon::kError,
       u"更新失敗！",
       {}},
      {"cancelled selection", cancelled(), true, true, u"", u"", kr::ui::MessageIcon::kNone, u"before",
       allButtons},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    view_.setText(kr::ui::kProgressGroup, u"before");
    view_.clearMessageBoxes();
    newCalls();
    kr::ui::DeviceStatus status;
    status.connected = c.connected;
    status.hasSettingsSector = c.settingsSector;
    events_.showOutcome(c.outcome, status);
    const auto boxes = view_.messageBoxes();
    std::vector<std::string> calls = newCalls();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, c.boxCaption);
      EXPECT_EQ(boxes[0].icon, c.icon);
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[0], "message box");
      EXPECT_EQ(calls[1], "text 102");
      calls.erase(calls.begin(), calls.begin() + 2);
    }
    EXPECT_EQ(caption(), c.groupCaption);
    EXPECT_EQ(calls, c.buttons);
  }
}

TEST_F(WindowAdapter, StatusSetsTheTitleAndTheButtonsByTheDeviceAndThePickedPackage) {
  kr::test::ScratchDir dir;
  const std::u16string package = dir.put("p.dkr", "bytes");
  kr::ui::DeviceStatus status;
  status.connected = true;
  status.dataVersion = u"2403";
  status.hasSettingsSector = true;
  status.settingsEditable = true;
  status.checkingVersion = true;
  view_.setText(kr::ui::kPackagePathEdit, package);
  events_.onDeviceStatus(status);
  EXPECT_EQ(view_.title(), u"Veltrix   連接成功！   當前版本：2403");
  EXPECT_EQ(view_.enabled(), (std::map<int, bool>{{kr::ui::kOpenButton, true},
                                                  {kr::ui::kConfigureButton, true},
                                                  {kr::ui::kGpsOnlyCheck, true},
                                                  {kr::ui::kUpdateButton, true}}));
  EXPECT_TRUE(view_.visible().at(kr::ui::kConfigureButton));
  EXPECT_FALSE(view_.visible().at(kr::ui::kGpsOnlyCheck)) << "every refresh ends with 108 hidden";
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), kr::ui::kFetchingVersionText);

  // A card without settings and a package that cannot be read: no configure button, no "更新".
  RecordingMainView card;
  kr::ui::MainWindowEvents cardEvents(card, u"Veltrix");
  status.hasSettingsSector = false;
  status.checkingVersion = false;
  card.setText(kr::ui::kPackagePathEdit, package + u".missing");
  cardEvents.onDeviceStatus(status);
  EXPECT_EQ(card.enabled(), (std::map<int, bool>{{kr::ui::kOpenButton, true},
                                                 {kr::ui::kGpsOnlyCheck, false},
                                                 {kr::ui::kUpdateButton, false}}));
  EXPECT_FALSE(card.visible().at(kr::ui::kConfigureButton));
  EXPECT_EQ(card.text(kr::ui::kNetworkVersionEdit), u"");

  events_.onDeviceStatus(kr::ui::DeviceStatus{});
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
  for (int control :
       {kr::ui::kOpenButton, kr::ui::kConfigureButton, kr::ui::kGpsOnlyCheck, kr::ui::kUpdateButton})
    EXPECT_FALSE(view_.enabled().at(control)) << control;
  EXPECT_EQ(view_.text(kr::ui::kPackagePathEdit), u"");
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), u"");

  events_.setTitleBase(u"Other (V1)");
  events_.onDeviceStatus(kr::ui::DeviceStatus{});
  EXPECT_EQ(view_.title(), u"Other (V1)   未連接硬件！");
}

TEST_F(WindowAdapter, VersionCheckFillsControl100AndAKnownVersionEnablesTheRun) {
  kr::ui::VersionCheck failedCheck{false, kr::ui::kVersionFailedText, {}};
  events_.onVersionChecked(failedCheck);
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), kr::ui::kVersionFailedText);
  EXPECT_TRUE(view_.enabled().empty());

  kr::ui::VersionCheck found{true, u"網絡版本號：2403", {20240315, "http://h/p.dkr", std::nullopt}};
  events_.onVersionChecked(found);
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), u"網絡版本號：2403");
  EXPECT_EQ(view_.enabled(),
            (std::map<int, bool>{{kr::ui::kGpsOnlyCheck, true}, {kr::ui::kUpdateButton, true}}));
}

}  // namespace

// The main window's rules as every front end gets them: the control table with and without a
// version-file URL, the close refusal while a run writes, a picked or dropped package, the
// button's run on its own thread, and the system's device notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "device_event.h"
#include "disk/jieli/runs.h"
#include "foundation/dir.h"
#include "loopback_server.h"
#include "platform/path.h"
#include "tool_window_turn.h"
#include "ui/download_progress.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "ui/update_run.h"
#include "update_fixture.h"
#include "wait_until.h"

namespace {

// The start closes every DownloadTool window of the shared test prefix: it takes its turn with
// the tests that run the tool, or it would close theirs.
std::u16string startup() {
  const kr::test::ToolWindowTurn turn;
  std::u16string workingFolder;
  KR_Ui_startup(&workingFolder);
  return workingFolder;
}

using kr::test::UpdateRunFixture;
using kr::ui::ControlKind;
using kr::ui::ControlSpec;

const ControlSpec* find(const std::vector<ControlSpec>& controls, const std::string& name) {
  const auto it =
      std::find_if(controls.begin(), controls.end(), [&](const ControlSpec& c) { return c.name == name; });
  return it == controls.end() ? nullptr : &*it;
}

TEST(MainWindowLayout, ControlsSitWhereTheTableSaysAndMoveUpWithoutAUrl) {
  struct Expected {
    const char* name;
    int id;
    ControlKind kind;
    int x, y, w, h;  // with a version-file URL
    bool visible;
  } const table[] = {
      {"networkGroup", 0, ControlKind::kGroupBox, 10, 5, 675, 60, true},
      {"100", 100, ControlKind::kEdit, 20, 30, 655, 22, true},
      {"packageGroup", 0, ControlKind::kGroupBox, 10, 75, 675, 60, true},
      {"101", 101, ControlKind::kEdit, 20, 100, 560, 22, true},
      {"104", 104, ControlKind::kPushButton, 585, 100, 90, 22, true},
      {"102", 102, ControlKind::kGroupBox, 10, 145, 675, 65, true},
      {"103", 103, ControlKind::kProgress, 20, 170, 655, 28, true},
      {"107", 107, ControlKind::kStaticText, 0, 220, 700, 20, true},
      {"105", 105, ControlKind::kPushButton, 10, 265, 90, 30, false},
      {"108", 108, ControlKind::kCheckBox, 510, 265, 170, 30, false},
      {"106", 106, ControlKind::kPushButton, 250, 245, 200, 50, true},
  };
  const auto withUrl = kr::ui::mainWindowControls(true);
  const auto withoutUrl = kr::ui::mainWindowControls(false);
  EXPECT_EQ(withUrl.size(), std::size(table));
  EXPECT_EQ(withoutUrl.size(), std::size(table) - 2);
  EXPECT_EQ(kr::ui::windowHeight(true), 340);
  EXPECT_EQ(kr::ui::windowHeight(false), 270);
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    const ControlSpec* c = find(withUrl, e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, e.id);
    EXPECT_EQ(c->kind, e.kind);
    EXPECT_EQ(std::vector<int>({c->x, c->y, c->width, c->height}), std::vector<int>({e.x, e.y, e.w, e.h}));
    EXPECT_EQ(c->visible, e.visible);
    const ControlSpec* moved = find(withoutUrl, e.name);
    if (e.id == 100 || std::string(e.name) == "networkGroup") {
      EXPECT_EQ(moved, nullptr);
      continue;
    }
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::vector<int>({moved->x, moved->y, moved->width, moved->height}),
              std::vector<int>({e.x, e.y - 70, e.w, e.h}));
  }
  EXPECT_EQ(find(withUrl, "106")->text, u"更新");
  EXPECT_EQ(find(withUrl, "107")->text, u"●注意：更新過程中請勿斷開連接！");
  EXPECT_TRUE(find(withUrl, "107")->centred);
  EXPECT_TRUE(find(withUrl, "100")->centred);
  EXPECT_TRUE(find(withUrl, "108")->textLeftOfBox);
}

// Holds every message box open until the test lets it go, so that a run is known to be under way.
class HeldBoxes : public kr::test::RecordingMainView {
 public:
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override {
    std::unique_lock hold(gate_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    --waiting_;
    hold.unlock();
    return RecordingMainView::messageBox(text, caption, icon, buttons);
  }
  bool boxShown() {
    std::lock_guard hold(gate_);
    return waiting_ > 0;
  }
  void letGo() {
    std::lock_guard hold(gate_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex gate_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class MainWindowLogic : public UpdateRunFixture {
 protected:
  void SetUp() override { workingFolder_ = startup(); }

  std::u16string workingFolder_;
};

TEST_F(MainWindowLogic, CloseIsRefusedWhileARunWritesAndStopsADownloadOtherwise) {
  // A download of the Updater's runs, as a run makes it.
  kr::ui::DownloadMeter download(nullptr, &updater_.downloadsStopped());
  updater_.setUpdating(1);
  EXPECT_FALSE(KR_Ui_requestClose(updater_));
  const auto boxes = view_.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"正在更新數據，請勿退出！");
  EXPECT_EQ(boxes[0].caption, u"數據更新服務");
  EXPECT_EQ(boxes[0].icon, kr::ui::MessageIcon::kError);
  EXPECT_EQ(KR_Ui_downloadProgress(&download, 10, 1, 100), 0) << "a refused close leaves the download alone";

  updater_.setUpdating(0);
  EXPECT_TRUE(KR_Ui_requestClose(updater_));
  EXPECT_EQ(view_.messageBoxes().size(), 1u);
  EXPECT_LT(KR_Ui_downloadProgress(&download, 20, 2, 100), 0) << "the closing window ends the transfer";
  // The next program's front object downloads again.
  startup();
  kr::ui::Updater next;
  kr::ui::DownloadMeter nextDownload(nullptr, &next.downloadsStopped());
  EXPECT_EQ(KR_Ui_downloadProgress(&nextDownload, 30, 3, 100), 0);
}

TEST_F(MainWindowLogic, StartUpRemovesTheDiskRunsLeftoverWorkFiles) {
  std::array<char16_t, KR_PATH_CAPACITY> folder{};
  ASSERT_EQ(KR_Path_temp(folder.data(), nullptr), 1);
  const std::filesystem::path temp(kr::platform::toNativePath(folder.data()));
  for (const char* name : {"main.dat", "set.dat", "apn.dat", "tool.exe"})
    kr::test::writeFile(temp / name, "left");
  kr::test::writeFile(temp / "other.txt", "kept");
  startup();
  for (const char* name : {"main.dat", "set.dat", "apn.dat", "tool.exe"}) {
    EXPECT_FALSE(std::filesystem::exists(temp / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(temp / "other.txt"));
  std::filesystem::remove(temp / "other.txt");
}

TEST_F(MainWindowLogic, PickedPackageAndDroppedFiles) {
  KR_Ui_choosePackage(updater_, u"/data/a.dkr");
  EXPECT_EQ(view_.text(kr::ui::kPackagePathEdit), u"/data/a.dkr");
  EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kGpsOnlyCheck));

  ASSERT_TRUE(connect());
  const struct {
    const char* what;
    std::u16string path;
    bool openEnabled;
    int updating;
    bool connected;
    bool taken;
  } cases[] = {
      {"package", u"/data/b.dkr", true, 0, true, true},
      {"capital extension", u"/data/c.DKR", true, 0, true, true},
      {"other file", u"/data/d.zip", true, 0, true, false},
      {"extension only in the folder", u"/data.dkr/e", true, 0, true, false},
      {"open button disabled", u"/data/f.dkr", false, 0, true, false},
      {"run writing", u"/data/g.dkr", true, 1, true, false},
      {"no device", u"/data/h.dkr", true, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_.setText(kr::ui::kPackagePathEdit, u"before");
    updater_.setUpdating(c.updating);
    if (!c.connected) KR_Machine_disconnect(machine_);
    EXPECT_EQ(KR_Ui_dropPackage(updater_, c.path, c.openEnabled), c.taken);
    EXPECT_EQ(view_.text(kr::ui::kPackagePathEdit), c.taken ? c.path : u"before");
    updater_.setUpdating(0);
    if (!c.connected) {
      ASSERT_TRUE(connect());
    }
  }
}

TEST_F(MainWindowLogic, ButtonRunsTheUpdateOnItsOwnThreadOneAtATime) {
  HeldBoxes view;
  updater_.setView(&view);
  ASSERT_TRUE(connect());
  view.setText(kr::ui::kPackagePathEdit, writePackage(kr::test::samplePackage({})));
  kr::ui::UpdateRunThread run(updater_);
  // Whatever fails, the run is let go and ended before the view goes.
  struct Release {
    HeldBoxes& view;
    kr::ui::UpdateRunThread& run;
    kr::ui::Updater& updater;
    kr::ui::MainView& fixtureView;
    ~Release() {
      view.letGo();
      run.wait();
      updater.setView(&fixtureView);
    }
  } release{view, run, updater_, view_};
  std::atomic<int> finished{0};
  std::atomic<bool> otherThread{false};
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(run.start([&] {
    otherThread = std::this_thread::get_id() != caller;
    ++finished;
  }));
  ASSERT_TRUE(kr::test::waitUntil([&] { return view.boxShown(); }));
  EXPECT_TRUE(run.running());
  EXPECT_FALSE(run.start()) << "a second press while the run is under way";
  view.letGo();
  run.wait();
  EXPECT_FALSE(run.running());
  EXPECT_EQ(finished.load(), 1);
  EXPECT_TRUE(otherThread.load());

  const auto calls = view.calls();
  const auto first = std::find(calls.begin(), calls.end(), "disable 104");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 4),
            (std::vector<std::string>{"disable 104", "disable 105", "disable 108", "disable 106"}));
  ASSERT_EQ(view.messageBoxes().size(), 1u);
  EXPECT_EQ(view.messageBoxes()[0].text, kr::ui::kUpdateSucceededMessage);
  EXPECT_EQ(view.text(kr::ui::kProgressGroup), kr::ui::kUpdateSucceededMessage);
  EXPECT_TRUE(view.enabled().at(kr::ui::kUpdateButton));

  // Once ended, the button starts another run.
  ASSERT_TRUE(run.start());
  run.wait();
  EXPECT_EQ(view.messageBoxes().size(), 2u);
}

TEST_F(MainWindowLogic, DeviceNotificationsArriveWithTheirKind) {
  using kr::platform::DeviceEventKind;
  KR_Ui_onDeviceChange(updater_, kr::test::hidEvent(true, device_));
  EXPECT_TRUE(updater_.connected());
  // A volume removal is not a disk removal: the device stays.
  KR_Ui_onDeviceChange(updater_, kr::test::deviceEvent(false, DeviceEventKind::volume, u"/dev/sdb1"));
  EXPECT_TRUE(updater_.connected());
  KR_Ui_onDeviceChange(updater_, {false, DeviceEventKind::usbDevice, device_.options().path, 0x0416, 0xB500});
  EXPECT_TRUE(updater_.connected());
  KR_Ui_onDeviceChange(updater_, kr::test::hidEvent(false, device_));
  EXPECT_FALSE(updater_.connected());
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
}

TEST_F(MainWindowLogic, StartupWritesTheAc690xKeyOverAStaleOne) {
  const std::filesystem::path key =
      std::filesystem::path(kr::platform::toNativePath(KR_Jl_workingFolder(KR_JL_AC690X_FOLDER))) /
      "AC690X.key";
  kr::test::writeFile(key, "stale");
  startup();
  EXPECT_EQ(kr::test::readFile(key), kr::settings::kAc690xKey);
}

TEST_F(MainWindowLogic, StartupMakesTheWorkingFolder) {
  const std::u16string folder = workingFolder_;
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder)));
  EXPECT_NE(folder.find(u"GpsUpdateEx"), std::u16string::npos);
}

}  // namespace

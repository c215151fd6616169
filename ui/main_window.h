// The main window as data and rules, for every front end to draw: its controls (ids, kinds,
// texts, positions, sizes and the state right after creation), its size with and without a
// version-file URL, its font and the red notice; and what its buttons, its close box, a dropped
// file and the system's device notifications do. The Qt window (app/gui/) only draws this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_events.h"
#include "ui/single_run_thread.h"
#include "ui/update_request.h"

struct WorkerThread;

namespace kr::ui {

class Updater;

enum class ControlKind { kGroupBox, kEdit, kPushButton, kCheckBox, kProgress, kStaticText };

struct ControlSpec {
  int id;            // 0 for the two group boxes that nothing addresses
  const char* name;  // the front end's name of the control: the id, or a name for the id-0 boxes
  ControlKind kind;
  std::u16string_view text;
  int x, y, width, height;  // in the window's client area
  bool visible;             // right after creation
  bool centred;             // text centred (the version edit and the notice)
  bool flat;                // flat push buttons (105, 106)
  bool textLeftOfBox;       // the check box's text before its box, both on the right (108)
};

// Without a version-file URL the network group and control 100 are left out and everything
// below moves up by kNoUrlShift.
inline constexpr int kWindowWidth = 700;
inline constexpr int kWindowHeightWithUrl = 340;
inline constexpr int kNoUrlShift = 70;

// Texts of the window.
inline constexpr char16_t kNetworkGroupText[] = u"網絡文件";
inline constexpr char16_t kPackageGroupText[] = u"更新文件";
inline constexpr char16_t kOpenButtonText[] = u"打開";
inline constexpr char16_t kProgressGroupText[] = u"更新進度";
inline constexpr char16_t kNoticeLineText[] = u"●注意：更新過程中請勿斷開連接！";
inline constexpr char16_t kConfigureButtonText[] = u"配置";
inline constexpr char16_t kGpsOnlyText[] = u"只更新GPS";
inline constexpr char16_t kUpdateButtonText[] = u"更新";
inline constexpr char16_t kCloseRefusedMessage[] = u"正在更新數據，請勿退出！";
// The open-file dialog's filter: name and pattern pairs.
inline constexpr char16_t kPackageFilterName[] = u"dkr file";
inline constexpr char16_t kPackageFilterPattern[] = u"*.dkr";
inline constexpr char16_t kAllFilesFilterName[] = u"All file";
inline constexpr char16_t kAllFilesFilterPattern[] = u"*.*";

// The window's font: the face first, then whatever the front end finds for Chinese text; the cell
// (ascent plus descent) is kFontCellHeight pixels, normal weight.
inline constexpr char16_t kFontFace[] = u"微软雅黑";
inline constexpr int kFontCellHeight = 18;
// The notice (control 107) is drawn in this colour, 0xRRGGBB.
inline constexpr std::uint32_t kNoticeColour = 0xFF0000;

// Where a window of width x height opens on a primary screen of screenWidth x screenHeight: the
// main, selection and settings windows are all placed this way, centred in integer division,
// ((screen width - width) / 2, (screen height - height) / 2), from the screen's top left. A
// window larger than the screen starts at its edge, so that its title bar stays on the screen.
struct ScreenPlace {
  int x, y;
  bool operator==(const ScreenPlace&) const = default;
};
ScreenPlace popupPlace(int screenWidth, int screenHeight, int width, int height);
// The left edge of a window that opened `createdWidth` wide at `createdLeft` and then takes
// `width`, keeping its horizontal centre (integer division), never left of the screen.
int widenedLeft(int createdLeft, int createdWidth, int width);

// A name ending in ".dkr" in any case: what a dropped file must be called.
bool isPackageName(std::u16string_view path);

// Whether the build (or the run-time override of the version check) has a version-file URL.
bool hasVersionUrl();
int windowHeight(bool withVersionUrl);
std::vector<ControlSpec> mainWindowControls(bool withVersionUrl);

// The window's request: the package path of control 101, GPS-only from check box 108 and the
// Updater's selection windows.
UpdateRequest windowRequest(Updater& updater);
// The "更新" button's run of `request` on the calling thread: its progress and its end shown in
// the Updater's view (the box, the caption, the buttons back while the device is still there),
// then the status refreshed.
UpdateOutcome runWindowUpdate(Updater& updater, const UpdateRequest& request);
// The same with the window's request as the controls hold it now.
UpdateOutcome runWindowUpdate(Updater& updater);

// The "更新" button's run (runWindowUpdate) on a worker thread, one at a time. Starting reads the
// window's request and disables 104, 105, 108 and 106; the run enables them again and refreshes
// the status at its end.
class UpdateRunThread {
 public:
  explicit UpdateRunThread(Updater& updater) : updater_(updater) {}
  UpdateRunThread(const UpdateRunThread&) = delete;
  UpdateRunThread& operator=(const UpdateRunThread&) = delete;

  // `finished` runs on the worker once the run has ended. False (and the status refreshed) when
  // a run is under way or no thread could be started.
  bool start(std::function<void()> finished = {});
  bool running() const { return runs_.running(); }
  // Blocks until a run under way has ended.
  void wait() { runs_.wait(); }

 private:
  Updater& updater_;
  SingleRunThread runs_;  // last: it waits for a run under way before the rest goes
};

// Watches the system's device notifications and hands each one to the Updater on the window's
// thread (through the view's post), as KR_Ui_onDeviceChange.
class DeviceEventRelay {
 public:
  explicit DeviceEventRelay(Updater& updater);
  // False when the system's event source could not be opened: arrivals then go unnoticed.
  bool watching() const { return watcher_ != nullptr; }

 private:
  std::unique_ptr<platform::DeviceEventWatcher> watcher_;
};

}  // namespace kr::ui

// The close box: refused with an error box while a run writes (updating is 1); true when the
// window may close, after KR_Ui_shutdown has run. A run still downloading is stopped.
bool KR_Ui_requestClose(kr::ui::Updater& updater);
// Thread body of the "更新" button's run (argument: the Updater): runWindowUpdate. Returns 0.
int KR_Ui_updateRun(void* updater);
// A file picked in the open-file dialog: its path into 101, and 108 and 106 enabled.
void KR_Ui_choosePackage(kr::ui::Updater& updater, std::u16string_view path);
// A file dropped on the window counts as picked only while the open button is enabled (a device
// is connected and no run is under way) and when its name ends in ".dkr" in any case.
bool KR_Ui_dropPackage(kr::ui::Updater& updater, std::u16string_view path, bool openButtonEnabled);
// A device notification of the system, on the window's thread: arrival or removal of a device of
// one of the five kinds, handed to the Updater.
void KR_Ui_onDeviceChange(kr::ui::Updater& updater, const kr::platform::DeviceEvent& event);

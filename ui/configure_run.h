// The configuration run of the configure button (105): shows the settings window for the
// connected device's settings block and modem record, then writes what the user confirmed (the
// settings block, the main setting with the modem record, the finish) and tells how it ended. A
// write that fails ends in its own message, never in "配置成功！"; the window shows the message in
// a box.
//
// The settings window itself is the front end's (SettingsHost): the Qt dialog, or the command
// line's options answering it as values (ui/settings_values.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/machine.h"
#include "ui/main_view.h"
#include "ui/settings_values.h"
#include "ui/settings_window.h"
#include "ui/single_run_thread.h"

struct WorkerThread;

namespace kr::ui {

class Updater;

// Error boxes of the writes that failed.
inline constexpr char16_t kSettingsWriteFailedMessage[] = u"參數寫入失敗！";
inline constexpr char16_t kMainSettingWriteFailedMessage[] = u"主設置寫入失敗！";
inline constexpr char16_t kFinishFailedMessage[] = u"配置結束命令失敗！";

enum class ConfigureResult {
  kConfigured,
  kNoSettings,    // no device, an old or unknown settings format, or impossible band counts
  kNotConfirmed,  // the window was closed
  kDisconnected,  // the device went away while the window was open
  kSettingsWriteFailed,
  kMainSettingWriteFailed,
  kFinishFailed,
};

struct ConfigureOutcome {
  ConfigureResult result = ConfigureResult::kNotConfirmed;
  // "配置成功！", the message of what failed, or empty (the window closed, the device gone).
  std::u16string message;
  bool configured() const { return result == ConfigureResult::kConfigured; }
};

// The run on the calling thread; it shows nothing.
ConfigureOutcome runConfiguration(Updater& updater, SettingsHost* host);
// The settings window as it is built for the connected device.
SettingsWindow settingsWindowFor(const Machine& machine, bool connected);
// What the settings window would show for the Updater's device, untouched; none when its
// settings cannot be edited (the run would end in kNoSettings).
std::optional<SettingsValues> readSettings(const Updater& updater);
// The box that tells the window's user how a configuration ended (none without a message):
// "配置成功！" without an icon, a failure with the error icon, both captioned "數據更新服務".
void showConfigureOutcome(MainView& view, const ConfigureOutcome& outcome);
// The configure button's run on the calling thread: runConfiguration, its box in the Updater's
// view.
ConfigureOutcome runWindowConfiguration(Updater& updater, SettingsHost* host);

// The configure button's run on a worker thread, one at a time.
class ConfigureRunThread {
 public:
  explicit ConfigureRunThread(Updater& updater) : updater_(updater) {}
  ConfigureRunThread(const ConfigureRunThread&) = delete;
  ConfigureRunThread& operator=(const ConfigureRunThread&) = delete;

  // `finished` runs on the worker with the result. False when a run is under way or no thread
  // could be started.
  bool start(std::function<void(ConfigureResult)> finished = {});
  bool running() const { return runs_.running(); }
  void wait() { runs_.wait(); }

 private:
  Updater& updater_;
  SingleRunThread runs_;  // last: it waits for a run under way before the rest goes
};

}  // namespace kr::ui

// Shows the settings window through `host` and stores the answers into the block copy and the
// modem record: 1 confirmed and stored, 0 not, -1 when the window cannot be created.
int KR_Ui_runSettingsWindow(kr::ui::SettingsHost* host, std::span<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                            int settingsFormat, std::u16string_view modelCode, std::uint32_t bootVersion,
                            ModemSetting& modem);
// Thread body of the configure button's run (argument: the Updater): runWindowConfiguration with
// the Updater's settings host. Returns 0.
int KR_Ui_configureRun(void* updater);

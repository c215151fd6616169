// The configuration run of the configure button (105): shows the settings window for the
// connected device's settings block and modem record, then writes what the user confirmed (the
// settings block, the main setting with the modem record, the finish) and tells the user how it
// ended. A write that fails ends in an error box naming it, never in "配置成功！".
//
// The window itself is the front end's (SettingsHost): the Qt dialog, or the command line's
// options answering it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/settings_window.h"
#include "ui/single_run_thread.h"

struct WorkerThread;

namespace kr::ui {

class Updater;

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  // Shows the window modally, the main window disabled meanwhile. 1 when the user confirmed, with
  // `answers` holding what the window showed then; 0 when it was closed; -1 when it could not be
  // created.
  virtual int showSettings(const SettingsWindow& window, SettingsAnswers& answers) = 0;
};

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

// The run on the calling thread; every box it shows goes to the Updater's view.
ConfigureResult runConfiguration(Updater& updater, SettingsHost* host);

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
// Thread body of the configuration run (argument: the Updater). Returns 0.
int KR_Ui_configureRun(void* updater);

#include "ui/configure_run.h"

#include <array>
#include <cstring>
#include <memory>

#include "device/machine.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "ui/updater.h"

namespace kr::ui {
namespace {

// The worker's record stays for the owner, which waits for it and releases it.

void showBox(Updater& updater, std::u16string_view text, MessageIcon icon) {
  if (MainView* view = updater.view()) view->messageBox(text, kSettingsCaption, icon, MessageButtons::kOk);
}

ConfigureResult fail(Updater& updater, ConfigureResult result, std::u16string_view message) {
  KR_LOG("configuration failed: %s", platform::utf16ToUtf8(message).c_str());
  showBox(updater, message, MessageIcon::kError);
  return result;
}

std::u16string modelCodeOf(const Machine& machine) {
  return platform::ansiToUtf16(kr::package::modelCodeText(machine.mainSetting.modelCode));
}

// The device is read again where its family needs that for the Machine to hold what the device
// now keeps, and then told that the work is over.
bool finishConfiguration(Machine* machine) {
  if (KR_Machine_reread(machine) == 0) return false;
  return KR_Machine_finish(machine) != 0;
}

ConfigureResult writeConfiguration(Updater& updater, const std::uint8_t* block) {
  Machine* machine = updater.machine();
  if (!KR_Machine_offers(machine, KR_FAMILY_SETTINGS))
    return ConfigureResult::kConfigured;  // no settings sector
  if (KR_Machine_writeSettings(machine, block) == 0)
    return fail(updater, ConfigureResult::kSettingsWriteFailed, kSettingsWriteFailedMessage);
  if (modemValid(machine->modemSetting) && KR_Machine_writeMainSetting(machine, &machine->modemSetting) == 0)
    return fail(updater, ConfigureResult::kMainSettingWriteFailed, kMainSettingWriteFailedMessage);
  if (!finishConfiguration(machine))
    return fail(updater, ConfigureResult::kFinishFailed, kFinishFailedMessage);
  return ConfigureResult::kConfigured;
}

}  // namespace

ConfigureResult runConfiguration(Updater& updater, SettingsHost* host) {
  Machine* machine = updater.machine();
  if (machine == nullptr || !settingsEditable(std::span(machine->settingsBlock), machine->settingsFormat))
    return fail(updater, ConfigureResult::kNoSettings, kNoSettingsMessage);
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> copy{};
  std::memcpy(copy.data(), machine->settingsBlock, copy.size());
  const bool connected = updater.connected();
  const std::u16string modelCode = connected ? modelCodeOf(*machine) : std::u16string();
  const std::uint32_t bootVersion = connected ? KR_Machine_describe(machine).bootVersion : 0;
  const int shown = KR_Ui_runSettingsWindow(host, copy, machine->settingsFormat, modelCode, bootVersion,
                                            machine->modemSetting);
  // A window that could not be shown confirmed nothing: nothing is written and no success told.
  if (shown != 1) {
    if (shown < 0) KR_LOG("the settings window could not be created");
    return ConfigureResult::kNotConfirmed;
  }
  if (!updater.connected()) return ConfigureResult::kDisconnected;
  const ConfigureResult written = writeConfiguration(updater, copy.data());
  if (written != ConfigureResult::kConfigured) return written;
  showBox(updater, kConfiguredMessage, MessageIcon::kNone);
  return ConfigureResult::kConfigured;
}

bool ConfigureRunThread::start(std::function<void(ConfigureResult)> finished) {
  auto result = std::make_shared<ConfigureResult>(ConfigureResult::kNotConfirmed);
  Updater* updater = &updater_;
  const bool started =
      runs_.start([updater, result] { *result = runConfiguration(*updater, updater->settingsHost()); },
                  [result, finished = std::move(finished)] {
                    if (finished) finished(*result);
                  });
  if (!started) KR_LOG("the configuration run's thread did not start");
  return started;
}

}  // namespace kr::ui

int KR_Ui_runSettingsWindow(kr::ui::SettingsHost* host, std::span<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                            int settingsFormat, std::u16string_view modelCode, std::uint32_t bootVersion,
                            ModemSetting& modem) {
  if (host == nullptr) return -1;
  const kr::ui::SettingsWindow window =
      kr::ui::buildSettingsWindow(block, settingsFormat, modelCode, bootVersion, modem);
  kr::ui::SettingsAnswers answers = kr::ui::SettingsAnswers::of(window);
  const int shown = host->showSettings(window, answers);
  if (shown != 1) return shown;
  return kr::ui::storeSettings(answers, block, settingsFormat, modem);
}

int KR_Ui_configureRun(void* updater) {
  if (updater == nullptr) return 0;
  auto* front = static_cast<kr::ui::Updater*>(updater);
  kr::ui::runConfiguration(*front, front->settingsHost());
  return 0;
}

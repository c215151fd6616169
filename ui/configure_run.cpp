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

ConfigureOutcome fail(ConfigureResult result, std::u16string_view message) {
  KR_LOG("configuration failed: %s", platform::utf16ToUtf8(message).c_str());
  return ConfigureOutcome{result, std::u16string(message)};
}

// What the settings window's title names: the model code and the boot version of a connected
// device.
struct TitleFacts {
  std::u16string modelCode;
  std::uint32_t bootVersion = 0;
};

TitleFacts titleFactsOf(const Machine& machine, bool connected) {
  if (!connected) return {};
  return {platform::ansiToUtf16(kr::package::modelCodeText(machine.mainSetting.modelCode)),
          KR_Machine_describe(&machine).bootVersion};
}

// The device is read again where its family needs that for the Machine to hold what the device
// now keeps, and then told that the work is over.
bool finishConfiguration(Machine* machine) {
  if (KR_Machine_reread(machine) == 0) return false;
  return KR_Machine_finish(machine) != 0;
}

ConfigureOutcome writeConfiguration(Machine* machine, const std::uint8_t* block) {
  if (!KR_Machine_offers(machine, KR_FAMILY_SETTINGS))
    return {ConfigureResult::kConfigured, kConfiguredMessage};  // no settings sector
  if (KR_Machine_writeSettings(machine, block) == 0)
    return fail(ConfigureResult::kSettingsWriteFailed, kSettingsWriteFailedMessage);
  if (modemValid(machine->modemSetting) && KR_Machine_writeMainSetting(machine, &machine->modemSetting) == 0)
    return fail(ConfigureResult::kMainSettingWriteFailed, kMainSettingWriteFailedMessage);
  if (!finishConfiguration(machine)) return fail(ConfigureResult::kFinishFailed, kFinishFailedMessage);
  return {ConfigureResult::kConfigured, kConfiguredMessage};
}

}  // namespace

SettingsWindow settingsWindowFor(const Machine& machine, bool connected) {
  const TitleFacts facts = titleFactsOf(machine, connected);
  return buildSettingsWindow(std::span(machine.settingsBlock), machine.settingsFormat, facts.modelCode,
                             facts.bootVersion, machine.modemSetting);
}

ConfigureOutcome runConfiguration(Updater& updater, SettingsHost* host) {
  Machine* machine = updater.machine();
  if (machine == nullptr || !settingsEditable(std::span(machine->settingsBlock), machine->settingsFormat))
    return fail(ConfigureResult::kNoSettings, kNoSettingsMessage);
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> copy{};
  std::memcpy(copy.data(), machine->settingsBlock, copy.size());
  const TitleFacts facts = titleFactsOf(*machine, updater.connected());
  const int shown = KR_Ui_runSettingsWindow(host, copy, machine->settingsFormat, facts.modelCode,
                                            facts.bootVersion, machine->modemSetting);
  // A window that could not be shown confirmed nothing: nothing is written and no success told.
  if (shown != 1) {
    if (shown < 0) KR_LOG("the settings window could not be created");
    return {ConfigureResult::kNotConfirmed, {}};
  }
  if (!updater.connected()) return {ConfigureResult::kDisconnected, {}};
  return writeConfiguration(machine, copy.data());
}

std::optional<SettingsValues> readSettings(const Updater& updater) {
  const Machine* machine = updater.machine();
  if (machine == nullptr || !settingsEditable(std::span(machine->settingsBlock), machine->settingsFormat))
    return std::nullopt;
  const SettingsWindow window = settingsWindowFor(*machine, updater.connected());
  return settingsValuesOf(window, SettingsAnswers::of(window));
}

void showConfigureOutcome(MainView& view, const ConfigureOutcome& outcome) {
  if (outcome.message.empty()) return;
  view.messageBox(outcome.message, kSettingsCaption,
                  outcome.configured() ? MessageIcon::kNone : MessageIcon::kError, MessageButtons::kOk);
}

ConfigureOutcome runWindowConfiguration(Updater& updater, SettingsHost* host) {
  const ConfigureOutcome outcome = runConfiguration(updater, host);
  if (MainView* view = updater.view()) showConfigureOutcome(*view, outcome);
  return outcome;
}

bool ConfigureRunThread::start(std::function<void(ConfigureResult)> finished) {
  auto result = std::make_shared<ConfigureResult>(ConfigureResult::kNotConfirmed);
  Updater* updater = &updater_;
  const bool started = runs_.start(
      [updater, result] { *result = runWindowConfiguration(*updater, updater->settingsHost()).result; },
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
  // Answers start from what the window shows, so a host that changes nothing confirms those
  // values.
  kr::ui::SettingsAnswers answers = kr::ui::SettingsAnswers::of(window);
  const int shown = host->showSettings(window, answers);
  if (shown != 1) return shown;
  return kr::ui::storeSettings(answers, block, settingsFormat, modem);
}

int KR_Ui_configureRun(void* updater) {
  if (updater == nullptr) return 0;
  auto* front = static_cast<kr::ui::Updater*>(updater);
  kr::ui::runWindowConfiguration(*front, front->settingsHost());
  return 0;
}

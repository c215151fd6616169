// veltrix-cli settings show|set: the settings window on the command line. `show` lists what the
// window would show for the connected device (every band with its label and switch, the time
// zone and the fields the window keeps hidden; the modem password masked); `set` answers the
// window with the options and runs the configuration run of the configure button, with its
// store rules and its writes.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "device_choice.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "ui/configure_run.h"
#include "ui/headless_view.h"
#include "ui/settings_window.h"
#include "ui/updater.h"

namespace {

using kr::ui::SettingsAnswers;
using kr::ui::SettingsControl;
using kr::ui::SettingsControlKind;
using kr::ui::SettingsWindow;

constexpr int kExitBadOption = 2;
constexpr int kExitNoDevice = 3;
constexpr char kMaskedPassword[] = "********";

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

struct SettingsOptions {
  bool json = false;
  kr::cli::DeviceOptions device;
  std::vector<std::string> bands;
  std::optional<int> timeZone;
  std::optional<std::string> twelveHour;
  std::optional<std::string> milesPerHour;
  std::optional<int> brightStart;
  std::optional<int> brightEnd;
  std::optional<std::string> company;
  std::optional<std::string> apn;
  std::optional<std::string> user;
  bool passwordFromStdin = false;
};

// The message boxes of the run, printed as they come.
class PrintingView final : public kr::ui::HeadlessView {
 public:
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override {
    std::FILE* out = icon == kr::ui::MessageIcon::kError ? stderr : stdout;
    std::fprintf(out, "%s\n", utf8(text).c_str());
    return HeadlessView::messageBox(text, caption, icon, buttons);
  }
};

// The bands are the window's check boxes from 100 on.
std::vector<const SettingsControl*> bandBoxes(const SettingsWindow& window) {
  std::vector<const SettingsControl*> boxes;
  for (const SettingsControl& c : window.controls) {
    if (c.kind == SettingsControlKind::kCheckBox && c.id >= kr::ui::kFirstBandBox &&
        c.id < kr::ui::kFirstBandBox + kr::ui::kMaxBands)
      boxes.push_back(&c);
  }
  return boxes;
}

// A band is named by its whole label or by its label without the frequency range.
bool namesBand(const std::u16string& label, const std::u16string& name) {
  if (label == name) return true;
  const std::u16string word = u"頻段";
  const std::size_t end = label.find(word);
  return end != std::u16string::npos && label.substr(0, end + word.size()) == name;
}

std::optional<bool> onOff(const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

std::string decimalText(int value) {
  return std::to_string(value);
}

// The window as the options answer it. A mistake in the options closes the window unconfirmed.
class OptionsHost final : public kr::ui::SettingsHost {
 public:
  OptionsHost(const SettingsOptions& options, std::optional<std::string> password)
      : options_(options), password_(std::move(password)) {}

  bool refused() const { return refused_; }

  int showSettings(const SettingsWindow& window, SettingsAnswers& answers) override {
    refused_ = !applyBands(window, answers) || !applyFields(window, answers);
    return refused_ ? 0 : 1;
  }

 private:
  bool applyBands(const SettingsWindow& window, SettingsAnswers& answers) const {
    const std::vector<const SettingsControl*> boxes = bandBoxes(window);
    for (const std::string& band : options_.bands) {
      const std::size_t equals = band.rfind('=');
      const std::optional<bool> state =
          equals == std::string::npos ? std::nullopt : onOff(band.substr(equals + 1));
      if (!state) {
        std::fprintf(stderr, "settings: --band takes LABEL=on or LABEL=off, not %s.\n", band.c_str());
        return false;
      }
      const std::u16string name = kr::platform::utf8ToUtf16(band.substr(0, equals));
      const SettingsControl* found = nullptr;
      for (const SettingsControl* box : boxes) {
        if (namesBand(box->text, name)) found = box;
      }
      if (found == nullptr) {
        std::fprintf(stderr, "settings: the device has no band %s (see settings show).\n",
                     band.substr(0, equals).c_str());
        return false;
      }
      answers.checked[found->id] = *state;
    }
    return true;
  }

  bool applySwitch(const std::optional<std::string>& value, const char* option, int box,
                   SettingsAnswers& answers) const {
    if (!value) return true;
    const std::optional<bool> state = onOff(*value);
    if (!state) {
      std::fprintf(stderr, "settings: %s takes on or off.\n", option);
      return false;
    }
    answers.checked[box] = *state;
    return true;
  }

  bool applyFields(const SettingsWindow& window, SettingsAnswers& answers) const {
    if (!applySwitch(options_.twelveHour, "--12-hour", kr::ui::kTwelveHourBox, answers) ||
        !applySwitch(options_.milesPerHour, "--mph", kr::ui::kMilesPerHourBox, answers))
      return false;
    if (options_.timeZone)
      answers.texts[kr::ui::kTimeZoneCombo] = kr::platform::utf8ToUtf16(decimalText(*options_.timeZone));
    if (options_.brightStart)
      answers.texts[kr::ui::kBrightStartEdit] = kr::platform::utf8ToUtf16(decimalText(*options_.brightStart));
    if (options_.brightEnd)
      answers.texts[kr::ui::kBrightEndEdit] = kr::platform::utf8ToUtf16(decimalText(*options_.brightEnd));
    const bool modemAsked = options_.company || options_.apn || options_.user || password_;
    if (!modemAsked) return true;
    const SettingsControl* company = window.find(kr::ui::kCompanyCombo);
    if (company == nullptr || company->items.empty()) {
      std::fprintf(stderr, "settings: the device has no modem record to change.\n");
      return false;
    }
    auto put = [&answers](const std::optional<std::string>& value, int control) {
      if (value) answers.texts[control] = kr::platform::utf8ToUtf16(*value);
    };
    put(options_.company, kr::ui::kCompanyCombo);
    put(options_.apn, kr::ui::kApnEdit);
    put(options_.user, kr::ui::kUserEdit);
    put(password_, kr::ui::kPasswordEdit);
    return true;
  }

  const SettingsOptions& options_;
  std::optional<std::string> password_;
  bool refused_ = false;
};

// What `show` tells: the window's controls as an untouched window would answer.
struct Shown {
  SettingsWindow window;
  SettingsAnswers answers;
  bool modemValid;

  std::string text(int id) const { return utf8(answers.text(id)); }
  bool on(int id) const { return answers.isChecked(id); }
  std::string password() const { return text(kr::ui::kPasswordEdit).empty() ? "" : kMaskedPassword; }
};

void printJson(const Shown& s) {
  nlohmann::json bands = nlohmann::json::array();
  for (const SettingsControl* box : bandBoxes(s.window))
    bands.push_back({{"box", box->id}, {"label", utf8(box->text)}, {"on", s.on(box->id)}});
  const std::string zone = s.text(kr::ui::kTimeZoneCombo);
  nlohmann::json out = {
      {"title", utf8(s.window.title)},
      {"bands", bands},
      {"timeZone", zone.empty() ? nlohmann::json() : nlohmann::json(std::stoi(zone))},
      {"twelveHour", s.on(kr::ui::kTwelveHourBox)},
      {"mph", s.on(kr::ui::kMilesPerHourBox)},
      {"brightStart", std::stoi(s.text(kr::ui::kBrightStartEdit))},
      {"brightEnd", std::stoi(s.text(kr::ui::kBrightEndEdit))},
  };
  out["modem"] = s.modemValid ? nlohmann::json{{"company", s.text(kr::ui::kCompanyCombo)},
                                               {"apn", s.text(kr::ui::kApnEdit)},
                                               {"user", s.text(kr::ui::kUserEdit)},
                                               {"password", s.password()}}
                              : nlohmann::json();
  std::printf("%s\n", out.dump(2).c_str());
}

void printText(const Shown& s) {
  std::printf("%s\n", utf8(s.window.title).c_str());
  std::printf("bands:\n");
  for (const SettingsControl* box : bandBoxes(s.window))
    std::printf("  %-3s %s\n", s.on(box->id) ? "on" : "off", utf8(box->text).c_str());
  const std::string zone = s.text(kr::ui::kTimeZoneCombo);
  std::printf("time zone:    %s\n", zone.empty() ? "none (outside -12..11)" : zone.c_str());
  std::printf("12-hour:      %s\n", s.on(kr::ui::kTwelveHourBox) ? "on" : "off");
  std::printf("mph:          %s\n", s.on(kr::ui::kMilesPerHourBox) ? "on" : "off");
  std::printf("bright start: %s\n", s.text(kr::ui::kBrightStartEdit).c_str());
  std::printf("bright end:   %s\n", s.text(kr::ui::kBrightEndEdit).c_str());
  if (!s.modemValid) {
    std::printf("modem:        none\n");
    return;
  }
  std::printf("modem company:  %s\n", s.text(kr::ui::kCompanyCombo).c_str());
  std::printf("modem APN:      %s\n", s.text(kr::ui::kApnEdit).c_str());
  std::printf("modem user:     %s\n", s.text(kr::ui::kUserEdit).c_str());
  std::printf("modem password: %s\n", s.password().c_str());
}

// Showing changes nothing in the device: no stamp, no refusal.
int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

int show(kr::ui::Updater& updater, bool json) {
  Machine* m = updater.machine();
  if (!kr::ui::settingsEditable(std::span(m->settingsBlock), m->settingsFormat)) {
    std::fprintf(stderr, "%s\n", utf8(kr::ui::kNoSettingsMessage).c_str());
    return 1;
  }
  const DeviceSummary summary = KR_Machine_describe(m);
  Shown s{kr::ui::buildSettingsWindow(
              std::span(m->settingsBlock), m->settingsFormat,
              kr::platform::ansiToUtf16(kr::package::modelCodeText(m->mainSetting.modelCode)),
              summary.bootVersion, m->modemSetting),
          {},
          kr::ui::modemValid(m->modemSetting)};
  s.answers = SettingsAnswers::of(s.window);
  json ? printJson(s) : printText(s);
  return 0;
}

// Nothing at all on standard input is a mistake, not an empty password: the device's password
// is never cleared by a missing pipe.
std::optional<std::string> passwordFromStdin() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int runSettings(const SettingsOptions& options, bool change) {
  std::optional<std::string> password;
  if (options.passwordFromStdin) {
    password = passwordFromStdin();
    if (!password) {
      std::fprintf(stderr, "settings: --modem-password-stdin found no line on standard input.\n");
      return kExitBadOption;
    }
  }
  kr::cli::DeviceChoice choice("settings", options.device);
  std::string why;
  if (!choice.ready(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  PrintingView view;
  OptionsHost host(options, password);
  kr::ui::Updater updater;
  if (!updater.valid()) return 1;
  updater.setView(&view);
  updater.setSettingsHost(&host);
  if (!change) KR_Machine_setAccept(updater.machine(), acceptAll, nullptr);
  if (!choice.connect(updater, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  int status = 0;
  if (change) {
    const kr::ui::ConfigureResult result = kr::ui::runConfiguration(updater, &host);
    status = host.refused() ? kExitBadOption : result == kr::ui::ConfigureResult::kConfigured ? 0 : 1;
  } else {
    status = show(updater, options.json);
  }
  if (!choice.save(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  return status;
}

const kr::cli::CommandRegistration kSettings([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<SettingsOptions>();
  CLI::App* cmd = app.add_subcommand("settings", "Show or change the connected device's settings");
  cmd->require_subcommand(1);
  CLI::App* showCmd = cmd->add_subcommand("show", "Show the settings as the settings window does");
  showCmd->add_flag("--json", options->json, "Machine-readable output");
  kr::cli::addDeviceOptions(*showCmd, options->device);
  CLI::App* setCmd = cmd->add_subcommand("set", "Change the settings as the settings window would");
  setCmd->add_option("--band", options->bands, "LABEL=on|off: a band's switch, named by its label")
      ->allow_extra_args(false);
  setCmd->add_option("--time-zone", options->timeZone, "the time zone, -12 to 11")
      ->check(CLI::Range(kr::ui::kTimeZoneFirst, kr::ui::kTimeZoneLast));
  setCmd->add_option("--12-hour", options->twelveHour, "on|off: the 12-hour clock");
  setCmd->add_option("--mph", options->milesPerHour, "on|off: speeds in miles per hour");
  setCmd->add_option("--bright-start", options->brightStart, "the hour the daytime brightness starts");
  setCmd->add_option("--bright-end", options->brightEnd, "the hour the daytime brightness ends");
  setCmd->add_option("--modem-company", options->company, "the modem's company");
  setCmd->add_option("--modem-apn", options->apn, "the modem's access point name");
  setCmd->add_option("--modem-user", options->user, "the modem's user name");
  setCmd->add_flag("--modem-password-stdin", options->passwordFromStdin,
                   "read the modem's password from the first line of standard input");
  kr::cli::addDeviceOptions(*setCmd, options->device);
  return [options, setCmd] {
    if (const auto problem = kr::cli::deviceOptionsProblem(options->device)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return kExitBadOption;
    }
    return runSettings(*options, setCmd->parsed());
  };
});

}  // namespace

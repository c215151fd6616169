// veltrix-cli settings show|set: the settings window on the command line, through its values.
// `show` lists what the window would show for the connected device (every band with its label
// and switch, the time zone and the fields the window keeps hidden; the modem password masked);
// `set` changes the values by the options and runs the configuration run of the configure
// button, with the window's store rules and its writes, printing how it ended.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/device_options/device_choice.h"
#include "commands.h"
#include "device/device_family.h"
#include "device/machine.h"
#include "exit_status.h"
#include "platform/codepage.h"
#include "ui/configure_run.h"
#include "ui/settings_values.h"
#include "ui/settings_window.h"
#include "ui/updater.h"

namespace {

using kr::ui::BandSetting;
using kr::ui::SettingsValues;

using kr::cli::kExitCommandLine;
using kr::cli::kExitFailed;
using kr::cli::kExitNoDevice;
// The mask has a fixed length, so the output does not tell how long the password is.
constexpr char kMaskedPassword[] = "********";

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

// One set of options serves both show and set. The optional fields tell "not given" from any given
// value: a field without a value leaves the window's own answer alone. The switches stay text here
// and are turned into on or off by applySwitch.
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

// A band is named by its whole label or by its label without the frequency range.
bool namesBand(const std::u16string& label, const std::u16string& name) {
  // The short form ends right after the first 頻段. For a label such as "K頻段 24.1" the word starts
  // at 1 and is 2 units long, so the first 3 units, "K頻段", match too. A label without the word
  // matches only as a whole.
  if (label == name) return true;
  const std::u16string word = u"頻段";
  const std::size_t end = label.find(word);
  return end != std::u16string::npos && label.substr(0, end + word.size()) == name;
}

// Only the exact lower-case words count. Anything else, "ON" or an empty text included, gives no
// value, and the callers report that as a mistake.
std::optional<bool> onOff(const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

std::string decimalText(int value) {
  return std::to_string(value);
}

// The window's values as the options change them. A mistake in the options closes the window
// unconfirmed.
class OptionEdits {
 public:
  OptionEdits(const SettingsOptions& options, std::optional<std::string> password)
      : options_(options), password_(std::move(password)) {}

  // Tells the result of the last showSettings call, and is false when the window was never shown.
  // runSettings needs it to tell a mistake in the options from a run that failed for another
  // reason.
  bool refused() const { return refused_; }

  bool operator()(SettingsValues& values) {
    refused_ = !applyBands(values) || !applyFields(values);
    return !refused_;
  }

 private:
  bool applyBands(SettingsValues& values) const {
    for (const std::string& band : options_.bands) {
      const std::size_t equals = band.rfind('=');
      const std::optional<bool> state =
          equals == std::string::npos ? std::nullopt : onOff(band.substr(equals + 1));
      if (!state) {
        std::fprintf(stderr, "settings: --band takes LABEL=on or LABEL=off, not %s.\n", band.c_str());
        return false;
      }
      const std::u16string name = kr::platform::utf8ToUtf16(band.substr(0, equals));
      BandSetting* found = nullptr;
      for (BandSetting& shown : values.bands) {
        if (namesBand(shown.label, name)) found = &shown;
      }
      if (found == nullptr) {
        std::fprintf(stderr, "settings: the device has no band %s (see settings show).\n",
                     band.substr(0, equals).c_str());
        return false;
      }
      found->on = *state;
    }
    return true;
  }

  static bool applySwitch(const std::optional<std::string>& value, const char* option, bool& setting) {
    if (!value) return true;
    const std::optional<bool> state = onOff(*value);
    if (!state) {
      std::fprintf(stderr, "settings: %s takes on or off.\n", option);
      return false;
    }
    setting = *state;
    return true;
  }

  bool applyFields(SettingsValues& values) const {
    if (!applySwitch(options_.twelveHour, "--12-hour", values.twelveHour) ||
        !applySwitch(options_.milesPerHour, "--mph", values.milesPerHour))
      return false;
    if (options_.timeZone) values.timeZone = *options_.timeZone;
    if (options_.brightStart) values.brightStart = *options_.brightStart;
    if (options_.brightEnd) values.brightEnd = *options_.brightEnd;
    const bool modemAsked = options_.company || options_.apn || options_.user || password_;
    if (!modemAsked) return true;
    if (!values.modem) {
      std::fprintf(stderr, "settings: the device has no modem record to change.\n");
      return false;
    }
    const ModemSetting record{};
    return put(options_.company, "--modem-company", record.companyName.size(), values.modem->company) &&
           put(options_.apn, "--modem-apn", record.accessPoint.size(), values.modem->accessPoint) &&
           put(options_.user, "--modem-user", record.userName.size(), values.modem->user) &&
           put(password_, "the password", record.password.size(), values.modem->password);
  }

  // A text that the device's field cannot hold whole is refused, not cut.
  static bool put(const std::optional<std::string>& value, const char* option, std::size_t capacity,
                  std::u16string& field) {
    if (!value) return true;
    const std::u16string text = kr::platform::utf8ToUtf16(*value);
    if (!kr::ui::modemTextFits(text, capacity)) {
      std::fprintf(stderr,
                   "settings: %s does not fit the device's field of %zu bytes in its code page: %s.\n",
                   option, capacity, option[0] == '-' ? value->c_str() : "(not shown)");
      return false;
    }
    field = text;
    return true;
  }

  const SettingsOptions& options_;
  std::optional<std::string> password_;
  bool refused_ = false;
};

std::string masked(const std::u16string& password) {
  return password.empty() ? "" : kMaskedPassword;
}

void printJson(const SettingsValues& s) {
  nlohmann::json bands = nlohmann::json::array();
  for (const BandSetting& band : s.bands)
    bands.push_back({{"box", band.box}, {"label", utf8(band.label)}, {"on", band.on}});
  nlohmann::json out = {
      {"editable", true},
      {"title", utf8(s.title)},
      {"bands", bands},
      {"timeZone", s.timeZone ? nlohmann::json(*s.timeZone) : nlohmann::json()},
      {"twelveHour", s.twelveHour},
      {"mph", s.milesPerHour},
      {"brightStart", s.brightStart},
      {"brightEnd", s.brightEnd},
  };
  out["modem"] = s.modem ? nlohmann::json{{"company", utf8(s.modem->company)},
                                          {"apn", utf8(s.modem->accessPoint)},
                                          {"user", utf8(s.modem->user)},
                                          {"password", masked(s.modem->password)}}
                         : nlohmann::json();
  std::printf("%s\n", out.dump(2).c_str());
}

void printText(const SettingsValues& s) {
  std::printf("%s\n", utf8(s.title).c_str());
  std::printf("bands:\n");
  for (const BandSetting& band : s.bands)
    std::printf("  %-3s %s\n", band.on ? "on" : "off", utf8(band.label).c_str());
  const std::string zone = s.timeZone ? decimalText(*s.timeZone) : std::string();
  std::printf("time zone:    %s\n", zone.empty() ? "none (outside -12..11)" : zone.c_str());
  std::printf("12-hour:      %s\n", s.twelveHour ? "on" : "off");
  std::printf("mph:          %s\n", s.milesPerHour ? "on" : "off");
  std::printf("bright start: %d\n", s.brightStart);
  std::printf("bright end:   %d\n", s.brightEnd);
  if (!s.modem) {
    std::printf("modem:        none\n");
    return;
  }
  std::printf("modem company:  %s\n", utf8(s.modem->company).c_str());
  std::printf("modem APN:      %s\n", utf8(s.modem->accessPoint).c_str());
  std::printf("modem user:     %s\n", utf8(s.modem->user).c_str());
  std::printf("modem password: %s\n", masked(s.modem->password).c_str());
}

// Showing changes nothing in the device: no stamp, no refusal.
int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

// With --json, a device whose settings cannot be shown gets a document that says so, so that
// standard output is JSON whatever the device.
void printNoSettingsJson(const std::string& message) {
  const nlohmann::json out = {{"editable", false}, {"message", message}};
  std::printf("%s\n", out.dump(2).c_str());
}

int show(const kr::ui::Updater& updater, bool json) {
  const std::optional<SettingsValues> values = kr::ui::readSettings(updater);
  if (!values) {
    const std::string message = utf8(kr::ui::kNoSettingsMessage);
    if (json) printNoSettingsJson(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitFailed;
  }
  json ? printJson(*values) : printText(*values);
  return kr::cli::kExitSuccess;
}

// The window offers its settings button only for the families that keep settings (not an AIT
// card, say): the command line offers no more.
bool offersSettings(const kr::ui::Updater& updater, bool json) {
  if (KR_Machine_offers(updater.machine(), KR_FAMILY_SETTINGS)) return true;
  const std::string message = std::string("settings: the connected device (") +
                              KR_Machine_describe(updater.machine()).familyName +
                              ") keeps no settings that the settings window could change.";
  if (json) printNoSettingsJson(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  return false;
}

// Nothing at all on standard input is a mistake, not an empty password: the device's password
// is never cleared by a missing pipe.
std::optional<std::string> passwordFromStdin() {
  std::string line;
  // getline fails only when no character at all could be read. A bare line end succeeds and gives
  // an empty password, which is a valid answer.
  if (!std::getline(std::cin, line)) return std::nullopt;
  // A line that ends in CR LF keeps its CR after getline, and it would otherwise become part of
  // the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int runSettings(const SettingsOptions& options, bool change) {
  std::optional<std::string> password;
  if (options.passwordFromStdin) {
    password = passwordFromStdin();
    if (!password) {
      std::fprintf(stderr, "settings: --modem-password-stdin found no line on standard input.\n");
      return kExitCommandLine;
    }
  }
  kr::cli::DeviceChoice choice("settings", options.device);
  std::string why;
  if (!choice.ready(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  OptionEdits edits(options, password);
  kr::ui::SettingsValuesHost host([&edits](SettingsValues& values) { return edits(values); });
  kr::ui::Updater updater;
  if (!updater.valid()) return kExitFailed;
  if (!change) KR_Machine_setAccept(updater.machine(), acceptAll, nullptr);
  if (!choice.connect(updater, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  int status = 0;
  if (!offersSettings(updater, options.json && !change)) {
    status = kExitNoDevice;
  } else if (change) {
    const kr::ui::ConfigureOutcome outcome = kr::ui::runConfiguration(updater, &host);
    if (!outcome.message.empty())
      std::fprintf(outcome.configured() ? stdout : stderr, "%s\n", utf8(outcome.message).c_str());
    status = edits.refused() ? kExitCommandLine : outcome.configured() ? kr::cli::kExitSuccess : kExitFailed;
  } else {
    status = show(updater, options.json);
  }
  if (!choice.save(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitFailed;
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
  setCmd
      ->add_option("--bright-start", options->brightStart, "the hour the daytime brightness starts, 3 to 10")
      ->check(CLI::Range(kr::ui::kBrightStartFirst, kr::ui::kBrightStartLast));
  setCmd->add_option("--bright-end", options->brightEnd, "the hour the daytime brightness ends, 15 to 23")
      ->check(CLI::Range(kr::ui::kBrightEndFirst, kr::ui::kBrightEndLast));
  setCmd->add_option("--modem-company", options->company, "the modem's company");
  setCmd->add_option("--modem-apn", options->apn, "the modem's access point name");
  setCmd->add_option("--modem-user", options->user, "the modem's user name");
  setCmd->add_flag("--modem-password-stdin", options->passwordFromStdin,
                   "read the modem's password from the first line of standard input");
  kr::cli::addDeviceOptions(*setCmd, options->device);
  return [options, setCmd] {
    if (const auto problem = kr::cli::deviceOptionsProblem(options->device)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return kExitCommandLine;
    }
    return runSettings(*options, setCmd->parsed());
  };
});

}  // namespace

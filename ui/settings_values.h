// The settings window's contents as values, for a front end that answers the window without
// showing it (veltrix-cli settings): what the window shows, and the answers that changed values
// give it, so that the window's own store rules apply to them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings_window.h"

namespace kr::ui {

struct BandSetting {
  std::u16string label;  // as the window shows it: "X1頻段10.500~10.550"
  bool on = false;
  int box = 0;  // the number of its check box in the window
};

struct ModemValues {
  std::u16string company;
  std::u16string accessPoint;
  std::u16string user;
  std::u16string password;
};

struct SettingsValues {
  std::u16string title;
  std::vector<BandSetting> bands;
  std::optional<int> timeZone;  // none: the stored zone is outside -12..11
  bool twelveHour = false;
  bool milesPerHour = false;
  int brightStart = 0;
  int brightEnd = 0;
  std::optional<ModemValues> modem;  // none: the device keeps no modem record
};

// The values of a window as the answers leave it.
SettingsValues settingsValuesOf(const SettingsWindow& window, const SettingsAnswers& answers);
// Puts the values into the answers, control by control; a time zone of none leaves the zone's
// answer as it is.
void applySettingsValues(const SettingsValues& values, SettingsAnswers& answers);

// The settings window answered through its values: `edit` gets what the window shows and
// changes it; false closes the window unconfirmed.
class SettingsValuesHost final : public SettingsHost {
 public:
  using Edit = std::function<bool(SettingsValues&)>;
  explicit SettingsValuesHost(Edit edit) : edit_(std::move(edit)) {}
  int showSettings(const SettingsWindow& window, SettingsAnswers& answers) override;

 private:
  Edit edit_;
};

}  // namespace kr::ui

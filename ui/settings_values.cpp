/*
 * Translates between the settings window's controls and plain values, in both directions.
 * showSettings reads the window's current answers into a SettingsValues, hands that to the edit
 * function, and on success writes the result back into the same answers. Control ids tie the two
 * directions together.
 */
#include "ui/settings_values.h"

#include <cstdlib>
#include <string>

#include "platform/codepage.h"

namespace kr::ui {
namespace {

std::u16string decimal(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The window's reading of a number: leading decimal digits (with a sign), anything else 0.
int numberIn(const std::u16string& text) {
  return static_cast<int>(std::strtol(platform::utf16ToUtf8(text).c_str(), nullptr, 10));
}

bool isBandBox(const SettingsControl& control) {
  return control.kind == SettingsControlKind::kCheckBox && control.id >= kFirstBandBox &&
         control.id < kFirstBandBox + kMaxBands;
}

}  // namespace

SettingsValues settingsValuesOf(const SettingsWindow& window, const SettingsAnswers& answers) {
  SettingsValues values;
  values.title = window.title;
  for (const SettingsControl& control : window.controls) {
    if (isBandBox(control)) values.bands.push_back({control.text, answers.isChecked(control.id), control.id});
  }
  const std::u16string zone = answers.text(kTimeZoneCombo);
  // An empty text means that no zone is selected, which must stay distinct from 0, a zone of its
  // own.
  if (!zone.empty()) values.timeZone = numberIn(zone);
  values.twelveHour = answers.isChecked(kTwelveHourBox);
  values.milesPerHour = answers.isChecked(kMilesPerHourBox);
  values.brightStart = numberIn(answers.text(kBrightStartEdit));
  values.brightEnd = numberIn(answers.text(kBrightEndEdit));
  const SettingsControl* company = window.find(kCompanyCombo);
  // The company list gets an item only when the modem record is valid, so an empty list stands for
  // no modem.
  if (company != nullptr && !company->items.empty()) {
    values.modem = ModemValues{answers.text(kCompanyCombo), answers.text(kApnEdit), answers.text(kUserEdit),
                               answers.text(kPasswordEdit)};
  }
  return values;
}

void applySettingsValues(const SettingsValues& values, SettingsAnswers& answers) {
  // The box id travels with each band, so its position in the list does not matter: the entry with
  // box 102 sets the third band wherever it stands.
  for (const BandSetting& band : values.bands) answers.checked[band.box] = band.on;
  if (values.timeZone) answers.texts[kTimeZoneCombo] = decimal(*values.timeZone);
  answers.checked[kTwelveHourBox] = values.twelveHour;
  answers.checked[kMilesPerHourBox] = values.milesPerHour;
  answers.texts[kBrightStartEdit] = decimal(values.brightStart);
  answers.texts[kBrightEndEdit] = decimal(values.brightEnd);
  if (!values.modem) return;
  answers.texts[kCompanyCombo] = values.modem->company;
  answers.texts[kApnEdit] = values.modem->accessPoint;
  answers.texts[kUserEdit] = values.modem->user;
  answers.texts[kPasswordEdit] = values.modem->password;
}

int SettingsValuesHost::showSettings(const SettingsWindow& window, SettingsAnswers& answers) {
  SettingsValues values = settingsValuesOf(window, answers);
  // An empty function would throw when called, so it counts as a refusal; the answers change only
  // after the edit returns true.
  if (!edit_ || !edit_(values)) return 0;
  applySettingsValues(values, answers);
  return 1;
}

}  // namespace kr::ui

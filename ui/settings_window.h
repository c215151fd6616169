// The settings window as data and rules: which controls it has (radar bands, time zone, the
// hidden clock, unit, brightness and modem fields, the confirm button), what they show for a
// device's settings block and modem record, and the store that writes the user's answers back
// into the block copy and the modem record. The Qt window and `veltrix-cli settings` both draw
// or answer this one description, so they share every rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/records.h"

namespace kr::ui {

// Controls of the settings window.
inline constexpr int kFirstBandBox = 100;  // band n is box 100 + n
inline constexpr int kShowFrequenciesBox = 700;
inline constexpr int kTwelveHourBox = 701;
inline constexpr int kMilesPerHourBox = 702;
inline constexpr int kTimeZoneLabel = 703;
inline constexpr int kTimeZoneCombo = 704;
inline constexpr int kBrightStartLabel = 705;
inline constexpr int kBrightStartEdit = 706;
inline constexpr int kBrightEndLabel = 707;
inline constexpr int kBrightEndEdit = 708;
inline constexpr int kCompanyLabel = 709;
inline constexpr int kCompanyCombo = 710;
inline constexpr int kApnLabel = 711;
inline constexpr int kApnEdit = 712;
inline constexpr int kUserLabel = 713;
inline constexpr int kUserEdit = 714;
inline constexpr int kPasswordLabel = 715;
inline constexpr int kPasswordEdit = 716;
inline constexpr int kConfirmButton = 800;

inline constexpr int kSettingsWindowWidth = 650;
inline constexpr int kSettingsWindowHeight = 390;
inline constexpr int kTimeZoneFirst = -12;
inline constexpr int kTimeZoneLast = 11;
// The hours that the brightness labels offer: the daytime brightness starts from 3 to 10 and
// ends from 15 to 23 o'clock.
inline constexpr int kBrightStartFirst = 3;
inline constexpr int kBrightStartLast = 10;
inline constexpr int kBrightEndFirst = 15;
inline constexpr int kBrightEndLast = 23;
// The one settings format the window edits.
inline constexpr int kEditedSettingsFormat = 5;
// The band boxes: columns of seven from the left edge; the area from the window's corner to
// kBandAreaWidth x kBandAreaHeight holds them, scrolled when there are more than two columns.
inline constexpr int kBandsPerColumn = 7;
inline constexpr int kBandAreaLeft = 20;
inline constexpr int kBandColumnWidth = 190;
inline constexpr int kBandAreaWidth = 400;
inline constexpr int kBandAreaHeight = 272;
// The switch bits of the block: bytes 24 to 39.
inline constexpr int kMaxBands = 128;

inline constexpr char16_t kSettingsTitle[] = u"配置";
inline constexpr char16_t kNoSettingsMessage[] = u"請啟動一次機器以初始化參數！";
inline constexpr char16_t kConfiguredMessage[] = u"配置成功！";
inline constexpr char16_t kSettingsCaption[] = u"數據更新服務";

enum class SettingsControlKind { kCheckBox, kLabel, kComboBox, kEdit, kPushButton };

struct SettingsControl {
  int id = 0;
  SettingsControlKind kind = SettingsControlKind::kLabel;
  std::u16string text;  // caption, label, or the edit's value
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  bool checked = false;
  std::vector<std::u16string> items;  // combo boxes
  int selected = -1;                  // combo boxes: the item shown, -1 none
  bool rightAligned = false;          // labels
  bool centred = false;               // edits
};

struct SettingsWindow {
  std::u16string title;
  std::vector<SettingsControl> controls;  // in the order of creation
  const SettingsControl* find(int id) const;
};

// One radar band of the block: its label as the window shows it and its switch.
struct Band {
  std::u16string label;
  bool on;
};

// The bands of a format-5 block, group after group; nothing when the group counts are
// impossible (a negative count, or more bands than there are switch bits).
std::optional<std::vector<Band>> bandsOf(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block);
// Whether the window can edit the block: format 5 with possible group counts.
bool settingsEditable(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block, int settingsFormat);
// The stored time zone, whichever byte holds it.
int storedTimeZone(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block);
bool modemValid(const ModemSetting& modem);
// Whether the store keeps `text` whole in a modem field of `capacity` bytes: every character in
// the code page of the device's names and all of it within the field (the store cuts the rest).
bool modemTextFits(std::u16string_view text, std::size_t capacity);

// "配置", then the model code and "Boot:%d" when there are any.
std::u16string settingsTitle(std::u16string_view modelCode, std::uint32_t bootVersion);
// The controls as the window creates them for this block and modem record.
SettingsWindow buildSettingsWindow(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                                   int settingsFormat, std::u16string_view modelCode,
                                   std::uint32_t bootVersion, const ModemSetting& modem);

// What the user left in the window when confirming: the check boxes' states and the texts of the
// combo boxes and edits, by control id (a control not named reads unchecked, empty).
struct SettingsAnswers {
  std::map<int, bool> checked;
  std::map<int, std::u16string> texts;
  // The answers of an untouched window: every control as it was created.
  static SettingsAnswers of(const SettingsWindow& window);
  bool isChecked(int id) const;
  std::u16string text(int id) const;
};

// The confirmation's store: the bands, the clock, the unit, the time zone and the brightness
// hours into the block (format 5 only; box 700's bits stay as they are), the modem texts into a
// valid modem record. 1 when the block was stored, 0 when the format is not 5 or its counts are
// impossible.
int storeSettings(const SettingsAnswers& answers, std::span<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                  int settingsFormat, ModemSetting& modem);

// The front end's settings window.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  // Shows the window modally, the main window disabled meanwhile. 1 when the user confirmed, with
  // `answers` holding what the window showed then; 0 when it was closed; -1 when it could not be
  // created.
  virtual int showSettings(const SettingsWindow& window, SettingsAnswers& answers) = 0;
};

// Text to ANSI bytes of at most `capacity`, cut only at a whole character.
std::string ansiFitting(std::u16string_view text, std::size_t capacity);

}  // namespace kr::ui

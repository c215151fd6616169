/*
 * Describes the settings window as a list of controls built from a settings block and a modem
 * record, and writes the answers back into both. buildSettingsWindow decodes the block,
 * SettingsAnswers::of takes the starting answers from the controls, and storeSettings encodes the
 * answers. Bands have no ids in the block: a band's number is its position when the group counts
 * are walked in table order, and it selects the switch bit, the range and the check box alike. The
 * store counts the bands again, so it needs a block with the same group counts as the one the
 * window was built from.
 */
#include "ui/settings_window.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/byte_order.h"
#include "platform/codepage.h"

namespace kr::ui {
namespace {

using Block = std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE>;

// Offsets in the block, its checksum word included.
constexpr std::size_t kFlagsByte = 16;      // bit 5: 12-hour clock
constexpr std::size_t kZonePlaceByte = 17;  // bit 7: the time zone lives in byte 18
constexpr std::size_t kZoneBitsByte = 18;   // low 5 bits: the time zone, signed
constexpr std::size_t kSwitchBytes = 24;    // one bit per band
constexpr std::size_t kBrightStartByte = 50;
constexpr std::size_t kBrightEndByte = 51;
constexpr std::size_t kUnitByte = 53;  // bit 5: miles per hour
constexpr std::size_t kZoneByte = 93;
// Each band has two 16-bit words here, the lower byte first: the start and the end of its range.
constexpr std::size_t kRangeBytes = 269;  // four bytes per band
constexpr std::uint8_t kTwelveHourBit = 1u << 5;
constexpr std::uint8_t kMilesPerHourBit = 1u << 5;
// Decides which of the two zone bytes is in use; reading and storing must both follow it.
constexpr std::uint8_t kZoneInBitsFlag = 1u << 7;
constexpr std::uint8_t kZoneMask = 0x1F;

// Where a group's band count lives: a signed byte, or a nibble.
struct GroupCount {
  const char16_t* name;
  std::size_t byte;
  enum { kSignedByte, kLowNibble, kHighNibble } form;
};

// The order is part of the block's layout: bands are numbered group after group, so moving an
// entry would pair the later bands with other switches and ranges. Two groups can share a byte:
// 0x21 in byte 42 means one St band and two MtrCd bands.
constexpr std::array<GroupCount, 14> kGroups = {{
    {u"X", 19, GroupCount::kSignedByte},
    {u"Ku", 20, GroupCount::kSignedByte},
    {u"K", 21, GroupCount::kSignedByte},
    {u"Ka", 22, GroupCount::kSignedByte},
    {u"鐳射", 23, GroupCount::kSignedByte},
    {u"St", 42, GroupCount::kLowNibble},
    {u"MtrCd", 42, GroupCount::kHighNibble},
    {u"MtrCt", 43, GroupCount::kLowNibble},
    {u"TFS", 40, GroupCount::kLowNibble},
    {u"INS", 40, GroupCount::kHighNibble},
    {u"SNG", 41, GroupCount::kLowNibble},
    {u"LSNG", 41, GroupCount::kHighNibble},
    {u"ROBOT", 43, GroupCount::kHighNibble},
    {u"DAHUA", 44, GroupCount::kLowNibble},
}};

constexpr char16_t kBandWord[] = u"頻段";
constexpr char16_t kTimeZoneWord[] = u"時區";

// A nibble gives 0 to 15, but a signed byte can come out negative: 0xFF reads as -1, which
// bandCount turns down.
int countOf(Block block, const GroupCount& group) {
  const std::uint8_t value = block[group.byte];
  switch (group.form) {
    case GroupCount::kSignedByte:
      return static_cast<std::int8_t>(value);
    case GroupCount::kLowNibble:
      return value & 0x0F;
    case GroupCount::kHighNibble:
      return value >> 4;
  }
  return 0;
}

// The total band count, or nothing when a count is negative or the bands outnumber the switches.
std::optional<int> bandCount(Block block) {
  int total = 0;
  for (const GroupCount& group : kGroups) {
    const int count = countOf(block, group);
    // Checked for each group, since a negative count could otherwise be hidden by the others in
    // the sum.
    if (count < 0) return std::nullopt;
    total += count;
  }
  // The 128 switch bits end at byte 39; a further band would take its switch from byte 40, which
  // holds group counts.
  if (total > kMaxBands) return std::nullopt;
  return total;
}

std::u16string ascii(const char* text) {
  return std::u16string(text, text + std::strlen(text));
}

std::u16string decimal(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return ascii(text);
}

// "(3~10)": the hours a brightness label offers.
std::u16string hourRange(int first, int last) {
  return u"(" + decimal(first) + u"~" + decimal(last) + u")";
}

// Word 0 is the start of the band's range and word 1 its end. For band 2, word 1 lies at 269 + 8 +
// 2 = 279; bytes 0x04 and 0x29 there give 0x2904, which is 10500.
std::uint16_t rangeWord(Block block, int band, int word) {
  const std::size_t at =
      kRangeBytes + 4 * static_cast<std::size_t>(band) + 2 * static_cast<std::size_t>(word);
  return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

std::u16string bandLabel(Block block, const GroupCount& group, int count, int numberInGroup, int band) {
  std::u16string label = group.name;
  // A group with a single band shows neither a number nor a range.
  if (count > 1) label += decimal(numberInGroup);
  label += kBandWord;
  const std::uint16_t first = rangeWord(block, band, 0);
  // A start of 0 or 1 counts as no range. The words are in thousandths, so 10500 is shown as
  // 10.500.
  if (count > 1 && first > 1) {
    char text[48];
    std::snprintf(text, sizeof text, "%.03f~%.03f", first / 1000.0, rangeWord(block, band, 1) / 1000.0);
    label += ascii(text);
  }
  return label;
}

// The lowest bit of each byte comes first: band 10 is bit 2 of byte 25.
bool switchOn(Block block, int band) {
  return (block[kSwitchBytes + static_cast<std::size_t>(band) / 8] >> (band % 8) & 1) != 0;
}

SettingsControl control(int id, SettingsControlKind kind, std::u16string text, int x, int y, int width,
                        int height, bool visible) {
  SettingsControl c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = height;
  c.visible = visible;
  return c;
}

SettingsControl checkBox(int id, std::u16string text, int x, int y, bool visible, bool checked) {
  SettingsControl c = control(id, SettingsControlKind::kCheckBox, std::move(text), x, y, 180, 20, visible);
  c.checked = checked;
  return c;
}

// Labels and edits start out hidden; a caller that wants one shown sets `visible` itself.
SettingsControl label(int id, std::u16string text, int x, int y, int width) {
  SettingsControl c = control(id, SettingsControlKind::kLabel, std::move(text), x, y, width, 20, false);
  c.rightAligned = true;
  return c;
}

SettingsControl edit(int id, std::u16string text, int x, int y, int width, bool centred) {
  SettingsControl c = control(id, SettingsControlKind::kEdit, std::move(text), x, y, width, 22, false);
  c.centred = centred;
  return c;
}

SettingsControl combo(int id, int x, int y, int width, std::vector<std::u16string> items, int selected,
                      bool visible) {
  SettingsControl c = control(id, SettingsControlKind::kComboBox, u"", x, y, width, 500, visible);
  c.items = std::move(items);
  c.selected = selected;
  // SettingsAnswers::of reads a combo box through its text, not its index, so the selected item is
  // copied there. With -1 the text stays empty.
  if (selected >= 0 && selected < static_cast<int>(c.items.size())) c.text = c.items[selected];
  return c;
}

// A text that fills its field has no terminating zero, so the length is bounded by the field's
// size.
std::u16string fieldText(const char* field, std::size_t size) {
  return platform::ansiToUtf16(std::string(field, strnlen(field, size)));
}

// Clearing the field first keeps the tail of a longer old text from showing behind a shorter new
// one. ansiFitting limits the bytes to N, which keeps the copy inside the array; a text of exactly
// N bytes is stored without a terminating zero, as fieldText expects.
template <std::size_t N>
void storeField(std::array<char, N>& field, std::u16string_view text) {
  field.fill(0);
  const std::string bytes = ansiFitting(text, N);
  std::memcpy(field.data(), bytes.data(), bytes.size());
}

// The window's reading of a number: leading decimal digits (with a sign), anything else 0.
int parseNumber(const std::u16string& text) {
  return static_cast<int>(std::strtol(platform::utf16ToUtf8(text).c_str(), nullptr, 10));
}

void setBit(std::uint8_t& byte, std::uint8_t bit, bool on) {
  byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

// Two columns of seven bands fit beside the time zone; more bands go on in further columns of
// the band area, which the front end scrolls, rather than over the first bands.
int bandX(int band) {
  // The division drops the remainder: bands 0 to 6 stand at x 20, bands 7 to 13 at 210, and band
  // 14 opens a third column at 400.
  return kBandAreaLeft + kBandColumnWidth * (band / kBandsPerColumn);
}

// The modem controls are created even for an invalid record, but empty and with no company to
// select. All of them are hidden, so they serve only to carry texts to the answers and back.
void addModemFields(SettingsWindow& window, const ModemSetting& modem) {
  const bool valid = modemValid(modem);
  std::vector<std::u16string> companies;
  if (valid) companies.push_back(fieldText(modem.companyName.data(), modem.companyName.size()));
  window.controls.push_back(label(kCompanyLabel, u"公司", 370, 145, 97));
  window.controls.push_back(combo(kCompanyCombo, 470, 142, 165, companies, valid ? 0 : -1, false));
  window.controls.push_back(label(kApnLabel, u"APN", 370, 182, 97));
  window.controls.push_back(edit(kApnEdit,
                                 valid ? fieldText(modem.accessPoint.data(), modem.accessPoint.size()) : u"",
                                 470, 180, 165, false));
  window.controls.push_back(label(kUserLabel, u"用戶", 370, 217, 97));
  window.controls.push_back(edit(kUserEdit,
                                 valid ? fieldText(modem.userName.data(), modem.userName.size()) : u"", 470,
                                 215, 165, false));
  window.controls.push_back(label(kPasswordLabel, u"密碼", 370, 252, 97));
  window.controls.push_back(edit(kPasswordEdit,
                                 valid ? fieldText(modem.password.data(), modem.password.size()) : u"", 470,
                                 250, 165, false));
}

}  // namespace

// The pointer refers into `controls` and is good only until that vector changes.
const SettingsControl* SettingsWindow::find(int id) const {
  for (const SettingsControl& shown : controls) {
    if (shown.id == id) return &shown;
  }
  return nullptr;
}

std::optional<std::vector<Band>> bandsOf(Block block) {
  // Checking the counts first keeps every band number below kMaxBands in the loop.
  if (!bandCount(block)) return std::nullopt;
  std::vector<Band> bands;
  for (const GroupCount& group : kGroups) {
    const int count = countOf(block, group);
    for (int i = 0; i < count; ++i) {
      // The number runs on across groups: with two X bands and one Ku band, the Ku band is number
      // 2.
      const int band = static_cast<int>(bands.size());
      bands.push_back({bandLabel(block, group, count, i + 1, band), switchOn(block, band)});
    }
  }
  return bands;
}

// The format is tested first, because the count bytes are read as such in this format only.
bool settingsEditable(Block block, int settingsFormat) {
  return settingsFormat == kEditedSettingsFormat && bandCount(block).has_value();
}

int storedTimeZone(Block block) {
  if ((block[kZonePlaceByte] & kZoneInBitsFlag) == 0) return static_cast<std::int8_t>(block[kZoneByte]);
  const int bits = block[kZoneBitsByte] & kZoneMask;
  // Extends the sign of the five-bit value: 11 stays 11, while 20 becomes 20 - 32 = -12.
  return bits >= 16 ? bits - 32 : bits;
}

bool modemValid(const ModemSetting& modem) {
  return modem.magic == KR_RECORD_MAGIC;
}

// Converts the text as the store would and back again: a character that the code page lacks
// returns changed and a cut text returns shorter, so either makes the comparison fail.
bool modemTextFits(std::u16string_view text, std::size_t capacity) {
  return platform::ansiToUtf16(ansiFitting(text, capacity)) == text;
}

std::u16string settingsTitle(std::u16string_view modelCode, std::uint32_t bootVersion) {
  std::u16string title = kSettingsTitle;
  if (!modelCode.empty()) title += u"   " + std::u16string(modelCode);
  // A boot version of 0 counts as unknown and is left out of the title.
  if (bootVersion != 0) {
    char text[24];
    std::snprintf(text, sizeof text, "   Boot:%u", bootVersion);
    title += ascii(text);
  }
  return title;
}

SettingsWindow buildSettingsWindow(Block block, int settingsFormat, std::u16string_view modelCode,
                                   std::uint32_t bootVersion, const ModemSetting& modem) {
  SettingsWindow window;
  window.title = settingsTitle(modelCode, bootVersion);
  // When the block cannot be edited, the window still gets its fixed controls, but with nothing
  // ticked, no zone selected, empty hours and no band boxes.
  const bool edited = settingsEditable(block, settingsFormat);
  auto& c = window.controls;
  // Which bit of byte 16 box 700 stands for is not settled: it is never shown, never ticked and
  // never stored, so that neither bit changes.
  c.push_back(checkBox(kShowFrequenciesBox, u"是否顯示頻點", 30, 280, false, false));
  c.push_back(checkBox(kTwelveHourBox, u"12小時制", 240, 280, false,
                       edited && (block[kFlagsByte] & kTwelveHourBit) != 0));
  c.push_back(checkBox(kMilesPerHourBox, u"速度單位英裏每小時", 450, 280, false,
                       edited && (block[kUnitByte] & kMilesPerHourBit) != 0));
  SettingsControl zoneLabel = label(kTimeZoneLabel, kTimeZoneWord + std::u16string(u"-12~11"), 400, 18, 165);
  zoneLabel.visible = true;
  c.push_back(zoneLabel);
  std::vector<std::u16string> zones;
  for (int zone = kTimeZoneFirst; zone <= kTimeZoneLast; ++zone) zones.push_back(decimal(zone));
  const int zone = storedTimeZone(block);
  // Five bits can hold -16 to 15 and a whole byte even more, so a stored zone may be missing from
  // the list; then nothing is selected. Zone 8 is item 8 - (-12) = 20.
  const bool zoneListed = edited && zone >= kTimeZoneFirst && zone <= kTimeZoneLast;
  c.push_back(combo(kTimeZoneCombo, 570, 15, 60, zones, zoneListed ? zone - kTimeZoneFirst : -1, true));
  c.push_back(label(kBrightStartLabel, u"白天亮度開始時間" + hourRange(kBrightStartFirst, kBrightStartLast),
                    400, 54, 165));
  c.push_back(edit(kBrightStartEdit,
                   edited ? decimal(static_cast<std::int8_t>(block[kBrightStartByte])) : u"", 570, 53, 60,
                   true));
  c.push_back(
      label(kBrightEndLabel, u"白天亮度結束時間" + hourRange(kBrightEndFirst, kBrightEndLast), 400, 91, 165));
  c.push_back(edit(kBrightEndEdit, edited ? decimal(static_cast<std::int8_t>(block[kBrightEndByte])) : u"",
                   570, 90, 60, true));
  addModemFields(window, modem);
  if (edited) {
    // `edited` implies that the counts passed bandCount, so bandsOf has a value here.
    const std::vector<Band> bands = *bandsOf(block);
    for (std::size_t n = 0; n < bands.size(); ++n) {
      const int i = static_cast<int>(n);
      // The row's 7 must match kBandsPerColumn, which bandX uses for the column. Band 9 lands in
      // the second column, third row: x 210, y 15 + 35 * 2 = 85.
      c.push_back(
          checkBox(kFirstBandBox + i, bands[n].label, bandX(i), 15 + 35 * (i % 7), true, bands[n].on));
    }
  }
  // Added in every case, since a valid modem record can be stored even when the block cannot be
  // edited.
  c.push_back(control(kConfirmButton, SettingsControlKind::kPushButton, u"確定", 275, 310, 100, 30, true));
  return window;
}

// Labels and buttons hold no answer and get no entry; an unticked box gets an explicit false.
SettingsAnswers SettingsAnswers::of(const SettingsWindow& window) {
  SettingsAnswers answers;
  for (const SettingsControl& shown : window.controls) {
    switch (shown.kind) {
      case SettingsControlKind::kCheckBox:
        answers.checked[shown.id] = shown.checked;
        break;
      case SettingsControlKind::kComboBox:
      case SettingsControlKind::kEdit:
        answers.texts[shown.id] = shown.text;
        break;
      default:
        break;
    }
  }
  return answers;
}

// Looks the id up without adding it, so asking about an unknown control leaves the map as it was.
bool SettingsAnswers::isChecked(int id) const {
  const auto found = checked.find(id);
  return found != checked.end() && found->second;
}

std::u16string SettingsAnswers::text(int id) const {
  const auto found = texts.find(id);
  return found != texts.end() ? found->second : std::u16string();
}

int storeSettings(const SettingsAnswers& answers, std::span<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                  int settingsFormat, ModemSetting& modem) {
  int result = 0;
  // A view of the same bytes, not a copy. The writes below leave the group count bytes (19 to 23
  // and 40 to 44) alone.
  const Block shown(block);
  if (settingsEditable(shown, settingsFormat)) {
    const int bands = *bandCount(shown);
    for (int n = 0; n < bands; ++n) {
      // Only the bits of existing bands are written; the switch bits after the last band keep
      // their values.
      setBit(block[kSwitchBytes + static_cast<std::size_t>(n) / 8], static_cast<std::uint8_t>(1u << (n % 8)),
             answers.isChecked(kFirstBandBox + n));
    }
    setBit(block[kFlagsByte], kTwelveHourBit, answers.isChecked(kTwelveHourBox));
    setBit(block[kUnitByte], kMilesPerHourBit, answers.isChecked(kMilesPerHourBox));
    const int zone = parseNumber(answers.text(kTimeZoneCombo));
    // Writes to the place that storedTimeZone reads. In byte 18 the upper three bits are kept:
    // zone -8 becomes 24 in the low five, which reads back as 24 - 32 = -8.
    if ((block[kZonePlaceByte] & kZoneInBitsFlag) != 0) {
      block[kZoneBitsByte] =
          static_cast<std::uint8_t>((block[kZoneBitsByte] & ~kZoneMask) | (zone & kZoneMask));
    } else {
      block[kZoneByte] = static_cast<std::uint8_t>(zone);
    }
    block[kBrightStartByte] = static_cast<std::uint8_t>(parseNumber(answers.text(kBrightStartEdit)));
    block[kBrightEndByte] = static_cast<std::uint8_t>(parseNumber(answers.text(kBrightEndEdit)));
    result = 1;
  }
  // Does not depend on the block: the modem texts may be stored although the result is 0. An
  // invalid record is left untouched.
  if (modemValid(modem)) {
    storeField(modem.companyName, answers.text(kCompanyCombo));
    storeField(modem.accessPoint, answers.text(kApnEdit));
    storeField(modem.userName, answers.text(kUserEdit));
    storeField(modem.password, answers.text(kPasswordEdit));
  }
  return result;
}

std::string ansiFitting(std::u16string_view text, std::size_t capacity) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A surrogate pair is one character.
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
    const std::size_t length = pair ? 2 : 1;
    // Converting one character at a time gives the byte length of each, so the cut never falls
    // inside a multi-byte character.
    const std::string piece = platform::utf16ToAnsi(text.substr(i, length));
    // Stops at the first character that does not fit, rather than skipping it for a shorter one
    // later, so the result is always a beginning of the text. With capacity 3 and two characters
    // of two bytes each, only the first is kept.
    if (out.size() + piece.size() > capacity) break;
    out += piece;
    i += length;
  }
  return out;
}

}  // namespace kr::ui

// The settings window's rules without a screen: band labels and places, impossible band counts,
// the time zone in either place, the hidden fields, the modem fields and the store.
#include "ui/settings_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "settings_block.h"

namespace {

using kr::test::BandGroup;
using kr::test::SettingsBlockMaker;
using namespace kr::ui;

// Bands are recognised by their control ids, one id per band from kFirstBandBox on. The labels
// come out in the order in which the window makes its controls.
std::vector<std::u16string> labelsOf(const SettingsWindow& w) {
  std::vector<std::u16string> labels;
  for (const SettingsControl& c : w.controls) {
    if (c.id >= kFirstBandBox && c.id < kFirstBandBox + kMaxBands) labels.push_back(c.text);
  }
  return labels;
}

SettingsWindow windowOf(const SettingsBlockMaker& maker, const ModemSetting& modem = ModemSetting{}) {
  const auto block = maker.sealed();
  return buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, modem);
}

TEST(SettingsBands, LabelsNumberOnlyGroupsOfSeveralAndShowTheirRanges) {
  // X: one band (no number, and no range even with one given); K: three bands, the first with a
  // range, the second with a first value of 1 (no range), the third with none; then one of the
  // nibble groups with two bands.
  SettingsBlockMaker maker;
  // The first argument of range is the band's number over all groups, not within its group: X has
  // band 0, K has 1 to 3, Laser 4, MtrCt 5 and 6, DAHUA 7. The values have three decimals, so
  // 24050 is shown as 24.050.
  maker.count(BandGroup::X, 1).range(0, 10525, 10550);
  maker.count(BandGroup::K, 3).range(1, 24050, 24250).range(2, 1, 900);
  maker.count(BandGroup::Laser, 1);
  maker.count(BandGroup::MtrCt, 2).range(5, 34300, 34700);  // bands 5 and 6
  maker.count(BandGroup::DAHUA, 1);
  const std::vector<std::u16string> expected = {
      u"X頻段",    u"K1頻段24.050~24.250",     u"K2頻段",     u"K3頻段",
      u"鐳射頻段", u"MtrCt1頻段34.300~34.700", u"MtrCt2頻段", u"DAHUA頻段"};
  EXPECT_EQ(labelsOf(windowOf(maker)), expected);
}

TEST(SettingsBands, BoxesFollowTheSwitchesInColumnsOfSevenNeverOverOneAnother) {
  SettingsBlockMaker maker;
  maker.count(BandGroup::Ku, 9).count(BandGroup::TFS, 15).count(BandGroup::ROBOT, 2);  // 26 bands
  // Bands 13 and 14 lie on either side of a column change: 13 is the last row of the second column
  // and 14 the first row of the third. Bands 0 and 25 are the two ends.
  for (int n : {0, 8, 13, 14, 25}) maker.band(n, true);
  const SettingsWindow w = windowOf(maker);
  ASSERT_EQ(labelsOf(w).size(), 26u);
  const int columnX[] = {20, 210, 400, 590};
  std::set<std::pair<int, int>> places;
  for (int n = 0; n < 26; ++n) {
    SCOPED_TRACE(n);
    const SettingsControl* box = w.find(kFirstBandBox + n);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checked, n == 0 || n == 8 || n == 13 || n == 14 || n == 25);
    EXPECT_TRUE(box->visible);
    // Seven bands fill a column from top to bottom. Band 25 is in column 25 / 7 = 3 and row 25 % 7
    // = 4, so it is placed at 590, 155.
    EXPECT_EQ(box->x, columnX[n / 7]);
    EXPECT_EQ(box->y, 15 + 35 * (n % 7));
    EXPECT_EQ(box->width, 180);
    EXPECT_EQ(box->height, 20);
    // Columns are 190 apart with boxes 180 wide, and rows are 35 apart with boxes 20 high. Two
    // boxes can therefore overlap only if they share the same place, which the set detects.
    EXPECT_TRUE(places.insert({box->x, box->y}).second) << "a band drawn over another";
  }
}

TEST(SettingsBands, ImpossibleCountsAreUnknownSettings) {
  struct Case {
    const char* what;
    int x, ku, laser, tfs, dahua;
    bool editable;
  };
  // The limit is 128 switches: 100 + 13 + 15 is exactly that, and one more is refused. Each count
  // is checked as well as the sum, since 127 - 100 + 15 = 42 looks possible. The last case adds up
  // to 128, which would turn negative in a signed byte.
  const Case cases[] = {
      {"no bands", 0, 0, 0, 0, 0, true},
      {"all 128 switches", 100, 13, 0, 15, 0, true},
      {"one band more than the switches", 100, 14, 0, 15, 0, false},
      {"a negative count", 3, -1, 0, 0, 0, false},
      {"a negative count that others make up for", 127, 0, -100, 0, 15, false},
      {"counts near the byte's end", 127, 1, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsBlockMaker maker;
    maker.count(BandGroup::X, c.x).count(BandGroup::Ku, c.ku).count(BandGroup::Laser, c.laser);
    maker.count(BandGroup::TFS, c.tfs).count(BandGroup::DAHUA, c.dahua);
    auto block = maker.sealed();
    EXPECT_EQ(settingsEditable(block, kEditedSettingsFormat), c.editable);
    EXPECT_EQ(bandsOf(block).has_value(), c.editable);
    const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, ModemSetting{});
    // A block without bands is editable but has no band box either, so the expectation also needs
    // a total above zero.
    EXPECT_EQ(w.find(kFirstBandBox) != nullptr, c.editable && c.x + c.ku + c.laser + c.tfs + c.dahua > 0);
    // The store leaves such a block exactly as it was, whatever the window answered.
    const auto before = block;
    SettingsAnswers answers = SettingsAnswers::of(w);
    // Every switch is answered as ticked and the time zone is changed, so a store that wrote any
    // of it into a refused block would show up in the comparison.
    for (int n = 0; n < kMaxBands; ++n) answers.checked[kFirstBandBox + n] = true;
    answers.texts[kTimeZoneCombo] = u"5";
    ModemSetting modem{};
    EXPECT_EQ(storeSettings(answers, block, kEditedSettingsFormat, modem), c.editable ? 1 : 0);
    if (!c.editable) {
      EXPECT_EQ(block, before);
    }
  }
}

TEST(SettingsBands, OlderFormatsAreNotEdited) {
  for (int format : {-1, 0, 1, 2, 3, 4}) {
    SCOPED_TRACE(format);
    // The block itself is sound, with two X bands, so it is the format alone that makes the store
    // return 0 and leave every byte alone.
    auto block = SettingsBlockMaker().count(BandGroup::X, 2).sealed();
    EXPECT_FALSE(settingsEditable(block, format));
    const auto before = block;
    ModemSetting modem{};
    SettingsAnswers answers;
    answers.checked[kFirstBandBox] = true;
    EXPECT_EQ(storeSettings(answers, block, format, modem), 0);
    EXPECT_EQ(block, before);
  }
}

TEST(SettingsTimeZone, ReadFromEitherPlaceAndStoredBackThere) {
  struct Case {
    const char* what;
    bool inBits;
    int stored;
    int selected;            // combo item, -1 none
    const char16_t* answer;  // the combo's text at confirmation
    int expectedStored;
  };
  // The list runs from -12 to 11, so a zone's item is the zone plus 12: 8 is item 20 and -1 is
  // item 11. A stored zone outside the list selects nothing, and an empty answer is stored as 0.
  const Case cases[] = {
      {"byte 93, east", false, 8, 20, u"-3", -3},
      {"byte 93, first item", false, -12, 0, u"11", 11},
      {"byte 93, past the list", false, 12, -1, u"", 0},
      {"byte 93, before the list", false, -13, -1, u"", 0},
      {"five bits, negative", true, -1, 11, u"-12", -12},
      {"five bits, last item", true, 11, 23, u"0", 0},
      {"five bits, outside the list", true, -16, -1, u"", 0},
      {"five bits, outside the list above", true, 15, -1, u"7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsBlockMaker maker;
    // The five-bit form shares byte 18 with three upper bits that mean something else. They are
    // given a mixed pattern here, so a store that cleared or set them all would be noticed. Five
    // signed bits reach from -16 to 15, further than the list on both sides.
    constexpr std::uint8_t kUpper = 0xA0;
    c.inBits ? maker.zoneInBits(c.stored, kUpper) : maker.zoneInByte(c.stored);
    auto block = maker.sealed();
    EXPECT_EQ(storedTimeZone(block), c.stored);
    const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, ModemSetting{});
    const SettingsControl* combo = w.find(kTimeZoneCombo);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->items.size(), 24u);
    EXPECT_EQ(combo->items.front(), u"-12");
    EXPECT_EQ(combo->items.back(), u"11");
    EXPECT_EQ(combo->selected, c.selected);
    SettingsAnswers answers = SettingsAnswers::of(w);
    answers.texts[kTimeZoneCombo] = c.answer;
    ModemSetting modem{};
    // This is the place that the block does not use for its zone. It is read before the store,
    // which must write the new zone only where the old one was found.
    const std::uint8_t otherPlace = c.inBits ? block[93] : block[18];
    ASSERT_EQ(storeSettings(answers, block, kEditedSettingsFormat, modem), 1);
    EXPECT_EQ(storedTimeZone(block), c.expectedStored);
    if (c.inBits) {
      EXPECT_EQ(block[18] & 0xE0, kUpper) << "the upper three bits are kept";
      EXPECT_EQ(block[93], otherPlace);
    } else {
      EXPECT_EQ(block[18], otherPlace);
    }
  }
}

TEST(SettingsStore, SwitchesClockUnitAndBrightnessAndBoxSevenHundredsBitsStay) {
  SettingsBlockMaker maker;
  // A switch byte holds eight bands, the lowest bit first: band 9 is bit 1 of byte 25 and band 11
  // is bit 3. Bits 4 to 7 of that byte would be bands 12 to 15, which this block does not have.
  maker.count(BandGroup::X, 2).count(BandGroup::SNG, 10);  // bands 0..11: switch bytes 24 and 25
  maker.set(25, 0xF0);                                     // the switch bits past band 11 belong to no band
  maker.band(0, true).band(9, true).zoneInByte(8);
  // Bit 0x20 means the twelve-hour clock in byte 16 and miles per hour in byte 53, where 0x5F
  // leaves it clear. Bits 6 and 7 of byte 16 are both set, and the frequencies box still starts
  // without a tick.
  maker.set(16, 0xC0 | 0x20).set(53, 0x5F).set(50, 6).set(51, 20);
  auto block = maker.sealed();
  const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, ModemSetting{});
  EXPECT_TRUE(w.find(kTwelveHourBox)->checked);
  EXPECT_FALSE(w.find(kMilesPerHourBox)->checked);
  EXPECT_EQ(w.find(kBrightStartEdit)->text, u"6");
  EXPECT_EQ(w.find(kBrightEndEdit)->text, u"20");
  EXPECT_FALSE(w.find(kShowFrequenciesBox)->checked);

  // The answers start from what the window shows, so anything not changed below, such as band 9
  // and the time zone, goes back with its old value.
  SettingsAnswers answers = SettingsAnswers::of(w);
  answers.checked[kFirstBandBox + 0] = false;
  answers.checked[kFirstBandBox + 3] = true;
  answers.checked[kFirstBandBox + 11] = true;
  answers.checked[kShowFrequenciesBox] = true;  // never stored
  answers.checked[kTwelveHourBox] = false;
  answers.checked[kMilesPerHourBox] = true;
  answers.texts[kBrightStartEdit] = u"abc";
  answers.texts[kBrightEndEdit] = u"-2";
  ModemSetting modem{};
  ASSERT_EQ(storeSettings(answers, block, kEditedSettingsFormat, modem), 1);
  EXPECT_EQ(block[24], 0x08) << "band 0 cleared, band 3 set";
  EXPECT_EQ(block[25], 0xF0 | 0x02 | 0x08) << "band 9 kept, band 11 set, bits of no band untouched";
  EXPECT_EQ(block[16], 0xC0) << "12-hour cleared; bits 6 and 7 stay as they were";
  EXPECT_EQ(block[53], 0x7F);
  EXPECT_EQ(block[50], 0) << "text that is not a number";
  // The brightness is a signed byte, so -2 is stored as 0xFE and has to be read back as signed.
  // The store sets no lower limit of zero here.
  EXPECT_EQ(static_cast<std::int8_t>(block[51]), -2);
  EXPECT_EQ(block[93], 8);
}

TEST(SettingsStore, BoxSevenHundredNeverChangesEitherBit) {
  // The four values are all the combinations of bits 6 and 7. With the box both ticked and clear,
  // this covers every way in which the store could touch them.
  for (int before : {0x00, 0x40, 0x80, 0xC0}) {
    for (bool ticked : {false, true}) {
      SCOPED_TRACE(std::to_string(before) + (ticked ? " ticked" : " clear"));
      auto block = SettingsBlockMaker().set(16, static_cast<std::uint8_t>(before)).sealed();
      SettingsAnswers answers = SettingsAnswers::of(buildSettingsWindow(block, 5, u"", 0, ModemSetting{}));
      answers.checked[kShowFrequenciesBox] = ticked;
      ModemSetting modem{};
      storeSettings(answers, block, kEditedSettingsFormat, modem);
      EXPECT_EQ(block[16] & 0xC0, before);
    }
  }
}

TEST(SettingsModem, ValidRecordShownAndStoredZeroFilledAtWholeCharacters) {
  ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "secret");
  auto block = SettingsBlockMaker().sealed();
  const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, modem);
  const SettingsControl* company = w.find(kCompanyCombo);
  ASSERT_EQ(company->items, std::vector<std::u16string>{u"China Mobile"});
  EXPECT_EQ(company->selected, 0);
  EXPECT_EQ(w.find(kApnEdit)->text, u"cmnet");
  EXPECT_EQ(w.find(kUserEdit)->text, u"guest");
  EXPECT_EQ(w.find(kPasswordEdit)->text, u"secret");
  // The modem fields exist but are hidden, and their ids are consecutive up to the password. Being
  // hidden does not stop the store from writing them, as the answers below show.
  for (int id = kBrightStartLabel; id <= kPasswordEdit; ++id) EXPECT_FALSE(w.find(id)->visible) << id;

  SettingsAnswers answers = SettingsAnswers::of(w);
  // Sixteen two-byte characters: only fifteen fit the company's 30 bytes; a 31st byte would
  // split the sixteenth.
  const std::u16string longName = u"中國移動通信集團有限公司廣東分公";
  answers.texts[kCompanyCombo] = longName;
  answers.texts[kApnEdit] = u"3gnet";
  // An empty answer clears the field. All the bytes of the earlier "guest" must become zero, not
  // just the first.
  answers.texts[kUserEdit] = u"";
  answers.texts[kPasswordEdit] = std::u16string(40, u'p');
  const ModemSetting before = modem;
  storeSettings(answers, block, kEditedSettingsFormat, modem);
  const std::string ansi = kr::platform::utf16ToAnsi(longName);
  ASSERT_EQ(ansi.size(), 32u);
  EXPECT_EQ(std::string(modem.companyName.data(), 30), ansi.substr(0, 30));
  // The length is given because the literal contains a zero that has to be part of the comparison.
  EXPECT_EQ(std::string(modem.accessPoint.data(), 6), std::string("3gnet\0", 6));
  EXPECT_TRUE(
      std::all_of(modem.accessPoint.begin() + 5, modem.accessPoint.end(), [](char b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(modem.userName.begin(), modem.userName.end(), [](char b) { return b == 0; }));
  EXPECT_EQ(std::string(modem.password.data(), 30), std::string(30, 'p')) << "a full field has no terminator";
  EXPECT_EQ(modem.unused0, before.unused0);
  EXPECT_EQ(modem.unused210, before.unused210);
  EXPECT_EQ(modem.magic, KR_RECORD_MAGIC);

  // A company cut inside a character keeps only whole ones.
  answers.texts[kCompanyCombo] = u"a" + longName;
  storeSettings(answers, block, kEditedSettingsFormat, modem);
  // One single-byte character shifts the pairs: 1 + 14 * 2 = 29 bytes are used, and the fifteenth
  // pair would need bytes 29 and 30 of a field that ends at 29. The last byte is therefore zero
  // and not half a character.
  EXPECT_EQ(std::string(modem.companyName.data(), 29), "a" + ansi.substr(0, 28));
  EXPECT_EQ(modem.companyName[29], 0);
}

TEST(SettingsModem, InvalidRecordIsNeitherShownNorChanged) {
  ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "pass");
  // The magic is the only thing changed in an otherwise valid record, and it alone decides whether
  // the record is shown and stored.
  modem.magic = 0x12345679;
  auto block = SettingsBlockMaker().sealed();
  const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"", 0, modem);
  EXPECT_TRUE(w.find(kCompanyCombo)->items.empty());
  EXPECT_EQ(w.find(kApnEdit)->text, u"");
  SettingsAnswers answers = SettingsAnswers::of(w);
  answers.texts[kApnEdit] = u"changed";
  answers.texts[kCompanyCombo] = u"changed";
  const ModemSetting before = modem;
  storeSettings(answers, block, kEditedSettingsFormat, modem);
  // The whole record is compared, so the store may not tidy up or zero any part of an invalid one,
  // although the answers hold new texts.
  EXPECT_EQ(std::memcmp(&modem, &before, sizeof modem), 0);
}

TEST(SettingsWindowLayout, TitleAndTheControlsTheUserSees) {
  struct Case {
    const char16_t* model;
    std::uint32_t boot;
    const char16_t* title;
  };
  // The model and the boot number are separate parts, each preceded by three spaces. An empty
  // model or a boot number of 0 leaves its part out together with the spaces.
  const Case cases[] = {
      {u"", 0, u"配置"},
      {u"CBXY", 0, u"配置   CBXY"},
      {u"", 1046, u"配置   Boot:1046"},
      {u"C7PD", 1050, u"配置   C7PD   Boot:1050"},
  };
  for (const Case& c : cases) EXPECT_EQ(settingsTitle(c.model, c.boot), c.title);

  auto block = SettingsBlockMaker().count(BandGroup::Ka, 2).zoneInByte(3).sealed();
  const SettingsWindow w = buildSettingsWindow(block, kEditedSettingsFormat, u"CBXY", 1046, ModemSetting{});
  EXPECT_EQ(w.title, u"配置   CBXY   Boot:1046");
  std::vector<int> shown;
  for (const SettingsControl& c : w.controls) {
    if (c.visible) shown.push_back(c.id);
  }
  // The list keeps the order in which the controls are made: the time zone, then the two Ka bands
  // as ids 100 and 101, then the button. The other controls are in the window as well but are not
  // visible.
  EXPECT_EQ(shown, (std::vector<int>{kTimeZoneLabel, kTimeZoneCombo, 100, 101, kConfirmButton}));
  EXPECT_EQ(w.find(kTimeZoneLabel)->text, u"時區-12~11");
  EXPECT_EQ(w.controls.back().id, kConfirmButton) << "the button is made last";
  const SettingsControl* ok = w.find(kConfirmButton);
  EXPECT_EQ(ok->text, u"確定");
  EXPECT_EQ((std::vector<int>{ok->x, ok->y, ok->width, ok->height}), (std::vector<int>{275, 310, 100, 30}));
}

}  // namespace

// The two selection windows' logic against recording views: item texts and titles, the capacity
// rule with its box, one voice set at a time, "全选", the confirmation checks, the widths, the
// province pre-selection, labels and "清空"; and the requests built from a real package.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/plan.h"
#include "package/authoring/builder.h"
#include "package/authoring/manifest.h"
#include "package/region.h"
#include "package/voice.h"
#include "sample_package.h"
#include "ui/check_list.h"
#include "ui/data_window.h"
#include "ui/province_window.h"

namespace {

using kr::ui::DataChoice;
using kr::ui::DataRequest;
using kr::ui::DataWindow;
using kr::ui::MessageAnswer;
using kr::ui::MessageButtons;
using kr::ui::MessageIcon;

struct Box {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon;
};

// The data window as its front end draws it: check lists that report every change of an item's
// data, the "全选" box, the queued over-capacity message, the boxes shown and the title.
class RecordingDataView : public kr::ui::DataWindowView {
 public:
  // The lists must have their full size before created() runs, because from then on the window may
  // read or set items through this view, and at() throws for an index that is not there.
  explicit RecordingDataView(DataWindow& window) : window_(window) {
    items_[kr::ui::kCountryList].assign(window.countryItems().size(), 0);
    items_[kr::ui::kVoiceList].assign(window.voiceItems().size(), 0);
    window.created(*this);
  }

  void setTitle(std::u16string_view title) override { title_ = title; }
  std::uint32_t itemData(int list, int index) override { return items_.at(list).at(index); }
  // The data is stored before the window is told, so the window reads the new state. When the
  // window itself changes an item, for example to undo a tick, the call comes back here and enters
  // onListChanged a second time, as a list that reports every change would.
  void setItemData(int list, int index, std::uint32_t data) override {
    items_.at(list).at(index) = data;
    window_.onListChanged(list, index);
  }
  int currentItem(int list) override { return current_[list]; }
  bool isChecked(int control) override { return control == kr::ui::kSelectAllCheck && selectAll_; }
  // The message is only counted here and handed over by deliverPosted() after the change has
  // finished. The box therefore appears outside the nested change notifications, as with a real
  // message queue.
  void postOverCapacity() override { ++posted_; }
  MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon,
                           MessageButtons) override {
    boxes_.push_back({std::u16string(text), std::u16string(caption), icon});
    return MessageAnswer::kOk;
  }
  void endLoop() override { ended_ = true; }

  // A user's toggle of an item: it becomes the current one and its check flips.
  void toggle(int list, int index) {
    current_[list] = index;
    setItemData(list, index, kr::ui::toggledCheck(items_.at(list).at(index)));
    deliverPosted();
  }
  void pressSelectAll(bool checked) {
    selectAll_ = checked;
    window_.onSelectAll();
    deliverPosted();
  }
  void deliverPosted() {
    // The count drops only after the window has handled a message, and a message posted during the
    // handling is delivered by the same loop.
    for (; posted_ > 0; --posted_) window_.onOverCapacity();
  }
  bool checked(int list, int index) const { return kr::ui::itemChecked(items_.at(list).at(index)); }
  int checkedCount(int list) const {
    int n = 0;
    for (std::uint32_t data : items_.at(list)) n += kr::ui::itemChecked(data) ? 1 : 0;
    return n;
  }

  std::u16string title_;
  std::vector<Box> boxes_;
  bool ended_ = false;

 private:
  DataWindow& window_;
  std::map<int, std::vector<std::uint32_t>> items_;
  std::map<int, int> current_{{kr::ui::kCountryList, -1}, {kr::ui::kVoiceList, -1}};
  bool selectAll_ = false;
  int posted_ = 0;
};

// The three names differ on purpose, so a test can tell which one is used: for "DE" the list shows
// name3, "DE Land", while the choice and the plan carry name2, "DE". The empty initialiser leaves
// the remaining fields zero.
CountryPack country(const char* name, std::uint32_t records) {
  CountryPack pack{};
  std::snprintf(pack.name1, sizeof pack.name1, "%s-1", name);
  std::snprintf(pack.name2, sizeof pack.name2, "%s", name);
  std::snprintf(pack.name3, sizeof pack.name3, "%s Land", name);
  pack.recordCount = records;
  return pack;
}

// The list shows name2, such as "Male", while the choice stores name1, such as "voice-b". A test
// that finds the wrong one has mixed up the two.
NamedVoice voice(const char* name1, const char* name2, std::uint32_t size) {
  NamedVoice v{};
  std::snprintf(v.name1, sizeof v.name1, "%s", name1);
  std::snprintf(v.name2, sizeof v.name2, "%s", name2);
  v.dataSize = size;
  return v;
}

// Countries of 1600, 3360 and 16000 bytes; voice sets of 1000 and 4000 bytes.
class DataWindowLogic : public ::testing::Test {
 protected:
  // The request points into the fixture's vectors, so these must not grow or shrink while a window
  // uses it. Without voices the list stays empty, and that alone leaves out the voice section.
  DataRequest request(std::uint32_t capacity, bool withVoices) {
    DataRequest r;
    r.capacity = capacity;
    r.countries = countries_.data();
    r.countryCount = static_cast<std::uint32_t>(countries_.size());
    if (withVoices) r.voices = {&voices_[0], &voices_[1]};
    return r;
  }

  std::vector<CountryPack> countries_{country("DE", 100), country("FR", 210), country("IT", 1000)};
  std::vector<NamedVoice> voices_{voice("voice-a", "Female", 1000), voice("voice-b", "Male", 4000)};
  DataChoice choice_;
};

// The numbers are plain ASCII, so widening them one character at a time gives valid UTF-16.
std::u16string title(const char* numbers) {
  std::u16string t = u"選擇框(選擇/總大小";
  for (const char* c = numbers; *c != '\0'; ++c) t.push_back(static_cast<char16_t>(*c));
  return t;
}

// A record takes 16 bytes, so 100 records are 1600 bytes and show as 1.56K. The title adds up both
// lists: 3360 bytes give 3.28, with the 1000-byte voice 4360 bytes give 4.26, and without the
// country 0.98 remains.
TEST_F(DataWindowLogic, ItemsShowTheirNamesAndKilobytesAndTheTitleTheTotals) {
  DataWindow window(request(10240, true), choice_);
  ASSERT_EQ(window.countryItems().size(), 3u);
  EXPECT_EQ(window.countryItems()[0].text, u"DE Land(1.56K)");
  EXPECT_EQ(window.countryItems()[2].text, u"IT Land(15.62K)");
  ASSERT_EQ(window.voiceItems().size(), 2u);
  EXPECT_EQ(window.voiceItems()[0].text, u"Female(0.98K)");
  RecordingDataView view(window);
  EXPECT_EQ(view.title_, title(":0.00/10.00)"));
  view.toggle(kr::ui::kCountryList, 1);
  EXPECT_EQ(view.title_, title(":3.28/10.00)"));
  view.toggle(kr::ui::kVoiceList, 0);
  EXPECT_EQ(view.title_, title(":4.26/10.00)"));
  view.toggle(kr::ui::kCountryList, 1);
  EXPECT_EQ(view.title_, title(":0.98/10.00)"));
  EXPECT_TRUE(view.boxes_.empty());
}

TEST_F(DataWindowLogic, TickOverTheCapacityIsUndoneWithItsBoxAndTheTitleStays) {
  struct Case {
    const char* what;
    std::vector<int> before;  // ticked first, all fitting
    int over;                 // the tick that does not fit
  };
  // Item 2 takes 16000 bytes and cannot fit in 6000 even alone. In the second case items 0 and 1
  // already use 4960 bytes, and they must stay ticked when item 2 is refused.
  const Case cases[] = {{"alone too large", {}, 2}, {"too large beside another", {0, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataWindow window(request(6000, false), choice_);
    RecordingDataView view(window);
    for (int index : c.before) view.toggle(kr::ui::kCountryList, index);
    const std::u16string before = view.title_;
    view.toggle(kr::ui::kCountryList, c.over);
    EXPECT_FALSE(view.checked(kr::ui::kCountryList, c.over));
    EXPECT_EQ(view.checkedCount(kr::ui::kCountryList), static_cast<int>(c.before.size()));
    EXPECT_EQ(view.title_, before);
    // Undoing the tick changes the item again and so notifies the window again. Exactly one box
    // shows that this second notification does not count as another refusal.
    ASSERT_EQ(view.boxes_.size(), 1u);
    EXPECT_EQ(view.boxes_[0].text, kr::ui::kOverCapacityMessage);
    EXPECT_EQ(view.boxes_[0].caption, kr::ui::kProvinceWindowTitle);
    EXPECT_EQ(view.boxes_[0].icon, MessageIcon::kError);
  }
}

TEST_F(DataWindowLogic, SecondVoiceReplacesTheFirstAndTheFirstComesBackWhenItDoesNotFit) {
  struct Case {
    std::uint32_t capacity;
    bool secondFits;
  };
  // The new voice replaces the old one in the sum: 1600 + 4000 = 5600 bytes, which fits in 8192
  // but not in 4096. When it is refused, the old voice must be ticked again, leaving 1600 + 1000 =
  // 2600 bytes.
  for (const Case c : {Case{8192, true}, Case{4096, false}}) {
    SCOPED_TRACE(c.capacity);
    DataWindow window(request(c.capacity, true), choice_);
    RecordingDataView view(window);
    view.toggle(kr::ui::kCountryList, 0);  // 1600
    view.toggle(kr::ui::kVoiceList, 0);    // 1000
    ASSERT_TRUE(view.checked(kr::ui::kVoiceList, 0));
    view.toggle(kr::ui::kVoiceList, 1);  // 4000
    EXPECT_EQ(view.checked(kr::ui::kVoiceList, 1), c.secondFits);
    EXPECT_EQ(view.checked(kr::ui::kVoiceList, 0), !c.secondFits);
    EXPECT_EQ(view.checkedCount(kr::ui::kVoiceList), 1);
    EXPECT_EQ(view.boxes_.size(), c.secondFits ? 0u : 1u);
    // The title also proves that the first voice is no longer counted: 5600 bytes show as 5.47,
    // whereas all three items together, 6600 bytes, would show as 6.45.
    EXPECT_EQ(view.title_, c.secondFits ? title(":5.47/8.00)") : title(":2.54/4.00)"));
  }
}

TEST_F(DataWindowLogic, SelectAllTicksWhatFitsAndRefusesTheRestWithOneBox) {
  DataWindow window(request(6000, false), choice_);
  RecordingDataView view(window);
  // The first two countries take 4960 of the 6000 bytes, shown as 4.84 of 5.86. The third is
  // refused through the same posted message as a single tick, so pressSelectAll has to deliver it
  // before the boxes are counted.
  view.pressSelectAll(true);
  EXPECT_TRUE(view.checked(kr::ui::kCountryList, 0));
  EXPECT_TRUE(view.checked(kr::ui::kCountryList, 1));
  EXPECT_FALSE(view.checked(kr::ui::kCountryList, 2)) << "over the capacity";
  EXPECT_EQ(view.boxes_.size(), 1u);
  EXPECT_EQ(view.title_, title(":4.84/5.86)"));
  view.pressSelectAll(false);
  EXPECT_EQ(view.checkedCount(kr::ui::kCountryList), 0);
  EXPECT_EQ(view.title_, title(":0.00/5.86)"));
}

TEST_F(DataWindowLogic, ConfirmationNeedsACountryAndAVoiceAndNeverDoublesTheCountries) {
  DataWindow window(request(100000, true), choice_);
  RecordingDataView view(window);
  // Nothing is ticked yet, so the check for a country answers first, although a voice is missing
  // too.
  window.onConfirm();
  ASSERT_EQ(view.boxes_.size(), 1u);
  EXPECT_EQ(view.boxes_[0].text, kr::ui::kNoDataChosenMessage);
  EXPECT_EQ(view.boxes_[0].caption, kr::ui::kDataWindowTitle);
  view.toggle(kr::ui::kCountryList, 0);
  view.toggle(kr::ui::kCountryList, 2);
  // This confirmation passes the country check and stops at the voice. Whatever it gathered on the
  // way must not remain, or the next one would find DE and IT twice.
  window.onConfirm();
  ASSERT_EQ(view.boxes_.size(), 2u);
  EXPECT_EQ(view.boxes_[1].text, kr::ui::kNoVoiceChosenMessage);
  EXPECT_FALSE(view.ended_);
  EXPECT_FALSE(window.confirmed());
  view.toggle(kr::ui::kVoiceList, 1);
  window.onConfirm();
  EXPECT_TRUE(view.ended_);
  EXPECT_TRUE(window.confirmed());
  ASSERT_EQ(choice_.countries().size(), 2u) << "the stopped confirmation left nothing behind";
  EXPECT_STREQ(choice_.countries()[0].data(), "DE");
  EXPECT_STREQ(choice_.countries()[1].data(), "IT");
  ASSERT_EQ(choice_.voices().size(), 1u);
  EXPECT_STREQ(choice_.voices()[0].data(), "voice-b");

  // The plan gets the same names as the choice: name2 for the countries and name1 for the voice.
  UpdatePlan plan{};
  choice_.applyTo(plan, true);
  ASSERT_EQ(plan.countryCount, 2u);
  EXPECT_STREQ(plan.countries[1], "IT");
  EXPECT_STREQ(plan.voiceName, "voice-b");
}

TEST_F(DataWindowLogic, WidthAndButtonPlacesFollowTheVoiceSection) {
  struct Case {
    bool voices;
    int width, selectAllX, confirmX;
    std::size_t controls;
  };
  // The voice section widens the window from 520 to 785 and moves both the select-all box and the
  // confirm button 132 to the right. It also raises the number of controls from 4 to 8.
  for (const Case c : {Case{false, 520, 20, 160, 4}, Case{true, 785, 152, 292, 8}}) {
    DataWindow window(request(1000, c.voices), choice_);
    EXPECT_EQ(window.width(), c.width);
    const auto controls = kr::ui::dataWindowControls(c.voices);
    EXPECT_EQ(controls.size(), c.controls);
    for (const auto& spec : controls) {
      if (spec.id == kr::ui::kSelectAllCheck) {
        EXPECT_EQ(spec.x, c.selectAllX);
      }
      if (spec.id == kr::ui::kDataConfirmButton) {
        EXPECT_EQ(spec.x, c.confirmX);
      }
      // The default voice label and its combo may be part of a layout, but they must not be shown
      // in either form.
      if (spec.id == kr::ui::kDefaultVoiceLabel || spec.id == kr::ui::kDefaultVoiceCombo) {
        EXPECT_FALSE(spec.visible);
      }
    }
  }
}

TEST_F(DataWindowLogic, CommandLineChoicesFollowTheWindowRules) {
  struct Case {
    const char* what;
    std::uint32_t capacity;
    bool voices;
    std::vector<int> countries, chosenVoices;
    std::u16string expected;
  };
  // An empty expected text means that the choice is accepted. The limit is inclusive: 1600 + 3360
  // = 4960 bytes pass at a capacity of 4960 and fail at 4959. Voices count towards the same limit,
  // so 1600 + 1000 bytes need 2600.
  const Case cases[] = {
      {"fits", 3000, false, {0}, {}, u""},
      {"exactly the capacity", 4960, false, {0, 1}, {}, u""},
      {"one byte over", 4959, false, {0, 1}, {}, kr::ui::kOverCapacityMessage},
      {"no country", 9000, false, {}, {}, kr::ui::kNoDataChosenMessage},
      {"no voice", 9000, true, {0}, {}, kr::ui::kNoVoiceChosenMessage},
      {"voice counts", 2599, true, {0}, {0}, kr::ui::kOverCapacityMessage},
      {"voice fits", 2600, true, {0}, {0}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kr::ui::checkDataChoice(request(c.capacity, c.voices), c.countries, c.chosenVoices),
              c.expected);
  }
}

TEST(CheckListRules, ItemDataToggleAndClicks) {
  // The check is bit 16, the lowest bit of the upper word, and the lower word holds the greyed
  // state. Even a lower word with all its bits set does not count as ticked.
  EXPECT_FALSE(kr::ui::itemChecked(0xFFFF));
  EXPECT_TRUE(kr::ui::itemChecked(0x10000));
  EXPECT_EQ(kr::ui::toggledCheck(0x00000003), 0x00010003u) << "the greyed word stays";
  EXPECT_EQ(kr::ui::toggledCheck(0x00010003), 0x00000003u);
  struct Case {
    std::uint32_t data;
    bool current, doubleClick, toggles;
  };
  // A click toggles an item only if it is already current or the click is a double one; a first
  // single click merely selects it. A lower word other than zero blocks both ways, while a ticked
  // item, 0x10000, can still be toggled.
  const Case cases[] = {{0, false, false, false}, {0, true, false, true},  {0, false, true, true},
                        {1, true, false, false},  {1, false, true, false}, {0x10000, true, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(kr::ui::clickToggles(c.data, c.current, c.doubleClick), c.toggles)
        << c.data << " " << c.current << " " << c.doubleClick;
  }
  EXPECT_EQ(kr::ui::checkSquareInset(24), 1);
  EXPECT_EQ(kr::ui::checkSquareInset(25), 2);
}

// The province window as its front end draws it.
class RecordingProvinceView : public kr::ui::ProvinceWindowView {
 public:
  // The boxes are members with initial values, so they all exist and are clear before created()
  // lets the window tick the preselected ones.
  explicit RecordingProvinceView(kr::ui::ProvinceWindow& window) : window_(window) { window.created(*this); }
  // Unlike the data view's setItemData, this does not report the change back. Only click() tells
  // the window, so the window can undo a tick without being called again.
  void setBoxChecked(int index, bool checked) override { boxes_.at(index) = checked; }
  bool isBoxChecked(int index) override { return boxes_.at(index); }
  void setCapacityText(std::u16string_view text) override { text_ = text; }
  MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon,
                           MessageButtons) override {
    shown_.push_back({std::u16string(text), std::u16string(caption), icon});
    return MessageAnswer::kOk;
  }
  void endLoop() override { ended_ = true; }
  // A click on a box flips it, then the window hears of it.
  void click(int index) {
    // The box flips before the window is told, because the window reads the new state back through
    // isBoxChecked.
    boxes_.at(index) = !boxes_.at(index);
    window_.onBoxClicked(index);
  }

  std::array<bool, KR_PROVINCE_COUNT> boxes_{};
  std::u16string text_;
  std::vector<Box> shown_;
  bool ended_ = false;

 private:
  kr::ui::ProvinceWindow& window_;
};

std::u16string capacityLine(int capacityK, int tickedK) {
  auto n = [](int v) {
    const std::string d = std::to_string(v);
    return std::u16string(d.begin(), d.end());
  };
  return u"分省數據包，最多可儲存（" + n(capacityK) + u"K）數據，超過無法升級，請在地圖上勾選。已勾選（" +
         n(tickedK) + u"K）。";
}

// The sizes grow by 2048 bytes from 1000, so every province has a different one and a sum shows
// which were counted: index 5 has 11240 bytes and index 6 has 13288.
kr::ui::ProvinceRequest provinceSizes(std::uint32_t capacity) {
  kr::ui::ProvinceRequest request;
  request.capacity = capacity;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i)
    request.sizes[i] = 1000 + 2048 * static_cast<std::uint32_t>(i);
  return request;
}

// Kilobytes are cut off, not rounded. Index 4 has 9192 bytes, or 8.98K, and shows 8K; index 33 has
// 68584 bytes, or 66.98K, and shows 66K.
TEST(ProvinceWindowLogic, BoxesCarryNamesAndWholeKilobytes) {
  kr::ui::ProvinceRequest request = provinceSizes(1 << 20);
  kr::ui::ProvinceWindow window(request);
  EXPECT_EQ(window.boxText(0), u"北京 0K") << "below 1024 bytes";
  EXPECT_EQ(window.boxText(4), u"黑龙江 8K");
  EXPECT_EQ(window.boxText(33), u"台湾 66K");
  EXPECT_EQ(kr::ui::provincePlace(13).x, 153);
  EXPECT_EQ(kr::ui::provincePlace(13).y, 457);
}

TEST(ProvinceWindowLogic, OverCapacityTickUndoneClearAndConfirmation) {
  kr::ui::ProvinceRequest request = provinceSizes(40000);  // 39K
  kr::ui::ProvinceWindow window(request);
  RecordingProvinceView view(window);
  EXPECT_EQ(view.text_, capacityLine(39, 0));
  window.onConfirm();
  ASSERT_EQ(view.shown_.size(), 1u);
  EXPECT_EQ(view.shown_[0].text, kr::ui::kNoProvinceChosenMessage);
  EXPECT_EQ(view.shown_[0].caption, kr::ui::kProvinceWindowTitle);
  EXPECT_FALSE(view.ended_);

  // The two ticks add up to 24528 bytes, shown as 23K. A third of 21480 would make 46008, more
  // than the 40000 allowed, so its box is cleared again and neither the text nor the total moves.
  view.click(5);  // 11240
  view.click(6);  // 13288
  EXPECT_EQ(view.text_, capacityLine(39, 24528 / 1024));
  view.click(10);  // 21480: over
  EXPECT_FALSE(view.boxes_[10]);
  ASSERT_EQ(view.shown_.size(), 2u);
  EXPECT_EQ(view.shown_[1].text, kr::ui::kOverCapacityMessage);
  EXPECT_EQ(view.shown_[1].icon, MessageIcon::kError);
  EXPECT_EQ(view.text_, capacityLine(39, 24528 / 1024)) << "the text keeps the last total that fits";
  EXPECT_EQ(KR_Ui_provinceTotal(&window), 24528u);

  // Clearing has to reset the window's total as well as the boxes, because the text goes back to
  // 0K and the next tick is measured against an empty selection.
  window.onClear();
  EXPECT_EQ(view.text_, capacityLine(39, 0));
  for (bool ticked : view.boxes_) EXPECT_FALSE(ticked);
  view.click(3);
  window.onConfirm();
  EXPECT_TRUE(view.ended_);
  EXPECT_EQ(window.result(), 1);
  // The flags appear in the caller's own request, so the window works on that object and not on a
  // copy. The request must therefore outlive the window. Provinces 5 and 6, ticked before the
  // clearing, must not be left in it.
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) EXPECT_EQ(request.chosen[i], i == 3 ? 1 : 0) << i;
}

TEST(ProvinceWindowLogic, CommandLineChoicesFollowTheWindowRules) {
  // The capacity equals the sum of the first two sizes, 1000 + 3048 = 4048, which must still pass.
  // Provinces 0 and 2 need 6096 bytes.
  const kr::ui::ProvinceRequest request = provinceSizes(4048);
  kr::ui::ProvinceFlags none{}, fits{}, over{};
  fits[0] = fits[1] = 1;  // 1000 + 3048
  over[0] = over[2] = 1;  // 1000 + 5096
  EXPECT_EQ(kr::ui::checkProvinceChoice(request, none), kr::ui::kNoProvinceChosenMessage);
  EXPECT_EQ(kr::ui::checkProvinceChoice(request, fits), u"");
  EXPECT_EQ(kr::ui::checkProvinceChoice(request, over), kr::ui::kOverCapacityMessage);
}

TEST(ProvinceWindowLogic, NamesComeFromCodePage936) {
  const char16_t* expected[] = {u"北京",   u"上海", u"天津", u"重庆", u"黑龙江",
                                u"内蒙古", u"新疆", u"澳门", u"台湾"};
  // The two arrays run in parallel: the name at each position belongs to the province index at the
  // same position. Index 34 lies past the last name and gives an empty text instead of reading
  // beyond the table.
  const int indexes[] = {0, 1, 2, 3, 4, 7, 12, 32, 33};
  for (std::size_t i = 0; i < std::size(indexes); ++i)
    EXPECT_EQ(kr::ui::provinceName(indexes[i]), expected[i]);
  EXPECT_EQ(kr::ui::provinceName(34), u"");
}

// Hosts that stand for a front end: one that cannot make its window, one that plays a user.
class NoWindow : public kr::ui::DataWindowHost, public kr::ui::ProvinceWindowHost {
 public:
  // A result of -1 says that no window could be made. The callers treat it as a cancellation: they
  // return 0 and leave the plan as it was.
  int runDataWindow(DataWindow&) override { return -1; }
  int runProvinceWindow(kr::ui::ProvinceWindow&) override { return -1; }
};

class TickingUser : public kr::ui::DataWindowHost, public kr::ui::ProvinceWindowHost {
 public:
  int runDataWindow(DataWindow& window) override {
    RecordingDataView view(window);
    view.toggle(kr::ui::kCountryList, 0);
    // Without a voice section there is no voice item to toggle, and at() in the view would throw.
    if (window.hasVoices()) view.toggle(kr::ui::kVoiceList, 0);
    window.onConfirm();
    return 0;
  }
  int runProvinceWindow(kr::ui::ProvinceWindow& window) override {
    RecordingProvinceView view(window);
    preselected = view.boxes_;
    // This user ticks nothing, so the confirmation succeeds only with provinces that the window
    // has preselected. With none, the window shows its box and no choice is made.
    window.onConfirm();
    return 0;
  }
  std::array<bool, KR_PROVINCE_COUNT> preselected{};
};

// A package with province and country packs and three named voices, two of one second name.
class SelectionRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::package::PackageContent c;
    kr::package::ProvinceListContent provinces;
    for (const auto& item : kr::test::sampleProvinces(2000))
      provinces.items.push_back({item.name1, kr::test::raw12(item.records)});
    c.provincePacks = provinces;
    kr::package::CountryListContent countries;
    // The data length is the record size of 16 bytes times the number of records, here 50. The
    // plain list further down holds a different country, so the first name in a request shows
    // which of the two lists it was built from.
    countries.items.push_back({"de", "Germany", "Deutschland", 1, kr::package::Bytes(16 * 50, 0)});
    countries.items.push_back({"fr", "France", "France", 1, kr::package::Bytes(16 * 70, 0)});
    c.countryPacks = countries;
    kr::package::CountryListContent plain;
    plain.items.push_back({"jp", "Japan", "Nihon", 1, kr::package::Bytes(16 * 30, 0)});
    c.countryPacksPlain = plain;
    // The first two sets have second names that differ only in capitals. They count as equal, so
    // just the first of them is offered, and three sets give two items.
    c.namedVoices = kr::package::NamedVoicesContent{false,
                                                    {{"v1", "Mandarin", 3, kr::package::Bytes(300, 1)},
                                                     {"v2", "MANDARIN", 3, kr::package::Bytes(400, 2)},
                                                     {"v3", "Cantonese", 3, kr::package::Bytes(500, 3)}}};
    const auto built = kr::package::buildPackage(c);
    ASSERT_TRUE(built.ok()) << built.error;
    package_.reset(KR_Package_openMemory(built.bytes.data(), built.bytes.size()));
    ASSERT_NE(package_, nullptr);
    entry_ = kr::package::programEntryWith("V701", 1);
    entry_.noVoice = 0;
    std::memset(entry_.provinceFlags, 1, sizeof entry_.provinceFlags);
    plan_.entry = &entry_;
    // The two rooms differ so that the capacity in a request shows which of them was taken: 9000
    // when voices are offered, 5000 when they are not.
    plan_.gpsRoom = 5000;
    plan_.gpsVoiceRoom = 9000;
  }

  kr::package::PackagePtr package_;
  ProgramEntry entry_{};
  UpdatePlan plan_{};
};

TEST_F(SelectionRequests, VoiceSetsDecideTheCapacityAndTheVoiceSection) {
  struct Case {
    const char* what;
    bool withEntry;
    std::uint32_t noVoice;
    bool plain;
    std::size_t voices;
    std::uint32_t capacity;
    const char* firstCountry;
  };
  // Voices are offered only with an entry whose noVoice is zero. The plain data form changes the
  // country list but not this rule, so its request has one country and still two voices.
  const Case cases[] = {{"voices offered", true, 0, false, 2, 9000, "Germany"},
                        {"entry without voice", true, 1, false, 0, 5000, "Germany"},
                        {"no entry", false, 0, false, 0, 5000, "Germany"},
                        {"plain data form", true, 0, true, 2, 9000, "Japan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entry_.noVoice = c.noVoice;
    plan_.entry = c.withEntry ? &entry_ : nullptr;
    plan_.newSetting.plainCameraData = c.plain ? 1 : 0;
    const DataRequest request = kr::ui::dataRequest(plan_, *package_);
    // The next line reads the first country, so a wrong count has to end the test here.
    ASSERT_EQ(request.countryCount, c.plain ? 1u : 2u);
    EXPECT_STREQ(request.countries[0].name2, c.firstCountry);
    EXPECT_EQ(request.voices.size(), c.voices);
    EXPECT_EQ(request.capacity, c.capacity);
  }
  // The cases have changed the entry, the plan's pointer to it and the data form, so all three are
  // put back before the voices are looked at by name.
  plan_.entry = &entry_;
  entry_.noVoice = 0;
  plan_.newSetting.plainCameraData = 0;
  const DataRequest request = kr::ui::dataRequest(plan_, *package_);
  EXPECT_STREQ(request.voices[0]->name1, "v1") << "the first of the equal second names";
  EXPECT_STREQ(request.voices[1]->name1, "v3");
}

TEST_F(SelectionRequests, ChosenDataGoesIntoThePlanAndNoWindowIsACancellation) {
  DataChoice choice;
  NoWindow none;
  // The plan has to stay untouched, and the same choice object serves the next call, where a
  // country left over from this one would raise the count above 1.
  EXPECT_EQ(KR_Ui_chooseData(none, &plan_, package_.get(), choice), 0);
  EXPECT_EQ(plan_.countries, nullptr);
  EXPECT_EQ(plan_.voiceName[0], '\0');

  TickingUser user;
  EXPECT_EQ(KR_Ui_chooseData(user, &plan_, package_.get(), choice), 1);
  ASSERT_EQ(plan_.countryCount, 1u);
  EXPECT_STREQ(plan_.countries[0], "Germany");
  EXPECT_STREQ(plan_.voiceName, "v1");
}

TEST_F(SelectionRequests, ProvincePreselectionFromTheEntry) {
  std::uint32_t sizes[KR_PROVINCE_COUNT];
  // The sizes are estimated while the entry still allows every province. The cases below compare
  // each request with them, so a province the entry forbids must keep its size in the request.
  ASSERT_EQ(KR_Region_estimateProvinceSizes(package_.get(), 0, &entry_, sizes), 1);
  ASSERT_GT(sizes[0], 0u);
  ASSERT_GT(sizes[5], 0u);
  struct Case {
    const char* what;
    std::vector<int> allowed;  // empty: every province
    std::uint32_t capacity;
    bool preselected;
  };
  // An entry that allows everything singles nothing out, so no box is ticked in advance. A proper
  // subset is ticked only if all of it fits: a capacity of exactly the two sizes is enough, and
  // one byte less drops both provinces, not just one.
  const Case cases[] = {{"all allowed", {}, 1u << 20, false},
                        {"a subset that fits", {0, 5}, sizes[0] + sizes[5], true},
                        {"a subset too large", {0, 5}, sizes[0] + sizes[5] - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(entry_.provinceFlags, c.allowed.empty() ? 1 : 0, sizeof entry_.provinceFlags);
    for (int i : c.allowed) entry_.provinceFlags[i] = 1;
    plan_.gpsRoom = c.capacity;
    const kr::ui::ProvinceRequest request = kr::ui::provinceRequest(plan_, *package_);
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
      EXPECT_EQ(request.sizes[i], sizes[i]);
      const bool expected = c.preselected && entry_.provinceFlags[i] != 0;
      EXPECT_EQ(request.chosen[i] != 0, expected) << i;
    }
    TickingUser user;
    // Each case works on a copy, so the provinces chosen in one case do not reach the next or the
    // check with no window at the end.
    UpdatePlan plan = plan_;
    const int chosen = KR_Ui_chooseProvinces(user, package_.get(), &plan);
    EXPECT_EQ(chosen, c.preselected ? 1 : 0) << "confirming nothing keeps the window";
    if (c.preselected) {
      EXPECT_EQ(plan.provincesChosen, 1u);
      EXPECT_EQ(plan.provinceFlags[5], 1u);
      EXPECT_EQ(plan.provinceFlags[6], 0u);
    }
  }
  NoWindow none;
  UpdatePlan plan = plan_;
  EXPECT_EQ(KR_Ui_chooseProvinces(none, package_.get(), &plan), 0);
  EXPECT_EQ(plan.provincesChosen, 0u);
}

// A package made from a manifest with the default name encoding, as `veltrix-cli pack` makes
// it: the window draws every country's local name and every voice set's name as written, and
// the choice it hands on finds its country and its voice set again.
TEST(PackedNames, TheWindowDrawsTheNamesAsTheManifestWroteThem) {
  const char* manifest = R"json({
    "countryPacks": {"recordSize": 16, "items": [
      {"names": ["越南", "Vietnam", "Việt Nam"], "kind": 1, "records": {"fill": 0, "size": 1024}},
      {"names": ["泰国", "Thailand", "ประเทศไทย"], "kind": 1, "records": {"fill": 0, "size": 1024}},
      {"names": ["韩国", "South Korea", "한국"], "kind": 1, "records": {"fill": 0, "size": 1024}},
      {"names": ["德国", "Germany", "Deutschland (Bundesrepublik)"], "kind": 1,
       "records": {"fill": 0, "size": 1024}}]},
    "namedVoices": {"items": [
      {"name1": "普通话", "name2": "普通话", "kind": 1, "data": {"fill": 1, "size": 1024}},
      {"name1": "粤语", "name2": "粤语", "kind": 1, "data": {"fill": 2, "size": 2048}}]}
  })json";
  const kr::package::ManifestResult m = kr::package::parseManifest(manifest, ".");
  ASSERT_TRUE(m.ok()) << m.error;
  const auto built = kr::package::buildPackage(m.content);
  ASSERT_TRUE(built.ok()) << built.error;
  kr::package::PackagePtr package(KR_Package_openMemory(built.bytes.data(), built.bytes.size()));
  ASSERT_NE(package, nullptr);
  ProgramEntry entry = kr::package::programEntryWith("V701", 1);
  entry.noVoice = 0;
  UpdatePlan plan{};
  plan.entry = &entry;
  plan.gpsVoiceRoom = 1u << 20;

  DataChoice choice;
  DataWindow window(kr::ui::dataRequest(plan, *package), choice);
  std::vector<std::u16string> countries;
  for (const auto& item : window.countryItems()) countries.push_back(item.text);
  EXPECT_EQ(countries, (std::vector<std::u16string>{u"Việt Nam(1.00K)", u"ประเทศไทย(1.00K)", u"한국(1.00K)",
                                                    u"Deutschland (Bundesrepublik)(1.00K)"}));
  std::vector<std::u16string> voices;
  for (const auto& item : window.voiceItems()) voices.push_back(item.text);
  EXPECT_EQ(voices, (std::vector<std::u16string>{u"普通话(1.00K)", u"粤语(2.00K)"}));

  // The user ticks the first country and the first voice set and confirms.
  TickingUser user;
  ASSERT_EQ(KR_Ui_chooseData(user, &plan, package.get(), choice), 1);
  ASSERT_EQ(plan.countryCount, 1u);
  EXPECT_EQ(KR_Region_findCountry(&package->countryPacks, plan.countries[0]), 0);
  BuiltData voice{};
  ASSERT_EQ(KR_Voice_chooseNamed(package.get(), 1, plan.voiceName, &entry, &voice), 1);
  EXPECT_EQ(voice.size, 1024u);
  KR_BuiltData_release(&voice);
}

}  // namespace

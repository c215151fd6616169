#include "ui/data_window.h"

#include <cstdio>

#include "device/plan.h"
#include "package/name_encoding.h"
#include "ui/check_list.h"

namespace kr::ui {
namespace {

// The step through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
// code unit where char is signed.
std::u16string ascii(const char* text) {
  std::u16string out;
  for (const char* c = text; *c != '\0'; ++c)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  return out;
}

std::vector<CheckItem> countryItemsOf(const DataRequest& request) {
  std::vector<CheckItem> items;
  for (std::uint32_t i = 0; i < request.countryCount; ++i) {
    const CountryPack& country = request.countries[i];
    const std::u16string name = kr::package::nameText(country.name3, kr::package::kCountryNameEncodings[2]);
    items.push_back({sizedItemText(name, countrySize(country)), countrySize(country)});
  }
  return items;
}

std::vector<CheckItem> voiceItemsOf(const DataRequest& request) {
  std::vector<CheckItem> items;
  for (const NamedVoice* voice : request.voices) {
    const std::u16string name = kr::package::nameText(voice->name2, kr::package::kVoiceNameEncodings[1]);
    items.push_back({sizedItemText(name, voiceSize(*voice)), voiceSize(*voice)});
  }
  return items;
}

// The opening bracket comes from the return line and the closing one from the format: 1536 chosen
// of 4096 ends the title with "(選擇/總大小:1.50/4.00)".
std::u16string totalsTitle(std::uint64_t chosen, std::uint32_t capacity) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ":%0.2f/%.02f)", static_cast<double>(chosen) / 1024.0,
                static_cast<double>(capacity) / 1024.0);
  return std::u16string(kDataWindowTitle) + u"(" + kTotalsLabel + ascii(numbers);
}

}  // namespace

std::vector<DataControlSpec> dataWindowControls(bool withVoices) {
  const int w = dataWindowWidth(withVoices);
  std::vector<DataControlSpec> controls{
      {kCountryGroup, DataControlKind::kGroupBox, kCountryGroupText, 10, 10, 500, 405, true},
      {kCountryList, DataControlKind::kCheckList, u"", 20, 35, 480, 320, true},
  };
  if (withVoices) {
    controls.push_back({kVoiceGroup, DataControlKind::kGroupBox, kVoiceGroupText, 520, 10, 250, 355, true});
    controls.push_back(
        {kDefaultVoiceLabel, DataControlKind::kRightText, kDefaultVoiceText, 530, 37, 110, 18, false});
    controls.push_back({kDefaultVoiceCombo, DataControlKind::kDropDown, u"", 645, 35, 115, 400, false});
    // The list covers the place of the hidden label and drop-down, so showing those would mean
    // moving the list down.
    controls.push_back({kVoiceList, DataControlKind::kCheckList, u"", 530, 35, 230, 320, true});
  }
  // Both controls follow the window's width: at 520 the button starts at x 160 and the check box
  // at 20, at 785 they start at 292 and 152.
  controls.push_back(
      {kSelectAllCheck, DataControlKind::kCheckBox, kSelectAllText, (w - 200) / 2 - 140, 380, 100, 20, true});
  controls.push_back(
      {kDataConfirmButton, DataControlKind::kPushButton, kConfirmText, (w - 200) / 2, 380, 200, 30, true});
  return controls;
}

int dataWindowWidth(bool withVoices) {
  return withVoices ? kDataWindowWide : kDataWindowNarrow;
}

// Two decimals round small sizes away: 5 bytes read "(0.00K)".
std::u16string sizedItemText(std::u16string_view name, std::uint64_t bytes) {
  char size[64];
  std::snprintf(size, sizeof size, "(%.02fK)", static_cast<double>(bytes) / 1024.0);
  return std::u16string(name) + ascii(size);
}

// The request is copied, but the choice is held by reference and must outlive the window.
DataWindow::DataWindow(const DataRequest& request, DataChoice& choice)
    : request_(request),
      choice_(choice),
      countries_(countryItemsOf(request)),
      voices_(voiceItemsOf(request)) {
  choice_.clear();
}

void DataWindow::created(DataWindowView& view) {
  view_ = &view;
  totals(nullptr);
}

// Indexes come back in ascending order. Callers make sure view_ is set, and count must match the
// number of items in the drawn list.
std::vector<int> DataWindow::checkedItems(int list, std::size_t count) {
  std::vector<int> checked;
  for (std::size_t i = 0; i < count; ++i) {
    if (itemChecked(view_->itemData(list, static_cast<int>(i)))) checked.push_back(static_cast<int>(i));
  }
  return checked;
}

int DataWindow::totals(int* count) {
  if (view_ == nullptr) return 0;
  const std::vector<int> countries = checkedItems(kCountryList, countries_.size());
  const std::vector<int> voices = hasVoices() ? checkedItems(kVoiceList, voices_.size()) : std::vector<int>{};
  // Stored before the capacity test, so the caller gets the count even when the result is 0; only
  // a missing view leaves it untouched.
  if (count != nullptr) *count = static_cast<int>(countries.size());
  const std::uint64_t chosen = dataTotal(request_, countries, voices);
  if (!fitsCapacity(chosen, request_.capacity)) return 0;
  view_->setTitle(totalsTitle(chosen, request_.capacity));
  return 1;
}

void DataWindow::onListChanged(int list, int index) {
  if (view_ == nullptr) return;
  if (list == kCountryList) onCountryChanged(index);
  if (list == kVoiceList && hasVoices()) onVoiceChanged(index);
}

// The item that changed is the one looked at: a click changes the current item, "全选" changes
// every item in turn, and each one over the capacity must be undone, not only the current one.
void DataWindow::onCountryChanged(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= countries_.size()) {
    totals(nullptr);
    return;
  }
  const std::uint32_t data = view_->itemData(kCountryList, index);
  if (!itemChecked(data)) {
    totals(nullptr);
    return;
  }
  int count = 0;
  if (totals(&count) == 1) return;
  // Clearing the tick reports a change, so this handler runs again inside the call, finds the item
  // unchecked, refreshes the title and stops there.
  view_->setItemData(kCountryList, index, withCheck(data, false));
  askOverCapacityBox();
}

// One voice set at a time: the new one replaces the previous one, which comes back when the new
// one does not fit.
void DataWindow::onVoiceChanged(int index) {
  // The setItemData calls below report back here; without this guard each of them would start
  // another round of replacing.
  if (voiceGuard_ != -1) return;
  // A negative index is stored as 0, because -1 would mean the guard is open.
  voiceGuard_ = index < 0 ? 0 : index;
  int chosen = -1;
  int previous = -1;
  // With voice 1 ticked and voice 3 newly ticked, the loop clears 1 and ends with chosen 3 and
  // previous 1. If that is over the capacity, 3 is cleared and 1 ticked again.
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    const int item = static_cast<int>(i);
    const std::uint32_t data = view_->itemData(kVoiceList, item);
    if (!itemChecked(data)) continue;
    if (item == index) {
      chosen = item;
    } else {
      view_->setItemData(kVoiceList, item, withCheck(data, false));
      previous = item;
    }
  }
  if (totals(nullptr) == 0) {
    if (chosen >= 0)
      view_->setItemData(kVoiceList, chosen, withCheck(view_->itemData(kVoiceList, chosen), false));
    if (previous >= 0)
      view_->setItemData(kVoiceList, previous, withCheck(view_->itemData(kVoiceList, previous), true));
    // The guard swallowed the reports of the swap back, so the title has to be brought up to date
    // here.
    totals(nullptr);
    askOverCapacityBox();
  }
  voiceGuard_ = -1;
}

void DataWindow::onSelectAll() {
  if (view_ == nullptr) return;
  const bool checked = view_->isChecked(kSelectAllCheck);
  // Each change runs onCountryChanged at once, so countries are accepted in list order. A refused
  // one does not stop the loop, and a later, smaller one may still be kept.
  for (std::size_t i = 0; i < countries_.size(); ++i) {
    const int item = static_cast<int>(i);
    view_->setItemData(kCountryList, item, withCheck(view_->itemData(kCountryList, item), checked));
  }
}

// "全选" may refuse many items in one go: one box says it for all of them.
void DataWindow::askOverCapacityBox() {
  if (boxQueued_) return;
  boxQueued_ = true;
  view_->postOverCapacity();
}

void DataWindow::onOverCapacity() {
  // Cleared before the box opens, so that a refusal after this point can queue a new one.
  boxQueued_ = false;
  if (view_ != nullptr)
    view_->messageBox(kOverCapacityMessage, kProvinceWindowTitle, MessageIcon::kError, MessageButtons::kOk);
}

// The choice is emptied first: a confirmation stopped by a check must not leave its countries
// behind for the next one to add again.
void DataWindow::onConfirm() {
  if (view_ == nullptr) return;
  choice_.clear();
  const std::vector<int> countries = checkedItems(kCountryList, countries_.size());
  for (int index : countries) choice_.addCountry(request_.countries[index]);
  // Both checks return with the loop still running, so the user can correct the selection and
  // confirm again.
  if (countries.empty()) {
    view_->messageBox(kNoDataChosenMessage, kDataWindowTitle, MessageIcon::kNone, MessageButtons::kOk);
    return;
  }
  if (hasVoices()) {
    const std::vector<int> voices = checkedItems(kVoiceList, voices_.size());
    for (int index : voices) choice_.addVoice(*request_.voices[index]);
    if (voices.empty()) {
      view_->messageBox(kNoVoiceChosenMessage, kDataWindowTitle, MessageIcon::kNone, MessageButtons::kOk);
      return;
    }
  }
  // Stays false when the loop ends in another way, which is how KR_Ui_runDataWindow tells a closed
  // window from a confirmed one.
  confirmed_ = true;
  view_->endLoop();
}

}  // namespace kr::ui

// A null window gives 0, the same answer as a selection over the capacity.
int KR_Ui_dataTotals(kr::ui::DataWindow* window, int* count) {
  return window != nullptr ? window->totals(count) : 0;
}

int KR_Ui_runDataWindow(kr::ui::DataWindowHost& host, const kr::ui::DataRequest& request,
                        kr::ui::DataChoice& choice) {
  kr::ui::DataWindow window(request, choice);
  const int shown = host.runDataWindow(window);
  // Only a negative result of the host counts; otherwise the window's own flag decides.
  if (shown < 0) return -1;
  return window.confirmed() ? 1 : 0;
}

int KR_Ui_chooseData(kr::ui::DataWindowHost& host, UpdatePlan* plan, const UpdatePackage* package,
                     kr::ui::DataChoice& choice) {
  if (plan == nullptr || package == nullptr) return 0;
  // Runs before the window is shown, so it has taken effect even when the user then cancels.
  KR_Plan_releaseBuilt(plan);
  const kr::ui::DataRequest request = kr::ui::dataRequest(*plan, *package);
  // A window that could not be made is a cancelled selection, not a confirmation of nothing.
  if (KR_Ui_runDataWindow(host, request, choice) != 1) return 0;
  choice.applyTo(*plan, !request.voices.empty());
  return 1;
}

// The data selection window as data and rules: the countries (and, when offered, the voice sets)
// as check-list items with their sizes, the running total against the capacity in the title, the
// over-capacity tick undone with its box, one voice set at a time, "全选", and the confirmation
// checks. The front end draws the controls of dataWindowControls, passes every user act to
// DataWindow and implements DataWindowView; its loop runs while the update run's thread waits in
// KR_Ui_chooseData.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_view.h"
#include "ui/selection_rules.h"

namespace kr::ui {

// Controls of the window.
inline constexpr int kCountryGroup = 9;
inline constexpr int kCountryList = 10;
inline constexpr int kVoiceList = 11;
inline constexpr int kDefaultVoiceLabel = 12;
inline constexpr int kDefaultVoiceCombo = 13;
inline constexpr int kDataConfirmButton = 20;
inline constexpr int kSelectAllCheck = 22;
inline constexpr int kVoiceGroup = 1001;

inline constexpr int kDataWindowNarrow = 520;  // countries only
inline constexpr int kDataWindowWide = 785;    // with the voice sets
inline constexpr int kDataWindowHeight = 450;
inline constexpr int kDataWindowCreatedWidth = 300;  // before it takes its width

inline constexpr char16_t kCountryGroupText[] = u"固定點數據";
inline constexpr char16_t kVoiceGroupText[] = u"聲音數據";
inline constexpr char16_t kDefaultVoiceText[] = u"默认值：";
inline constexpr char16_t kSelectAllText[] = u"全选";
inline constexpr char16_t kConfirmText[] = u"確定";
inline constexpr char16_t kTotalsLabel[] = u"選擇/總大小";

enum class DataControlKind { kGroupBox, kCheckList, kRightText, kDropDown, kCheckBox, kPushButton };

struct DataControlSpec {
  int id;
  DataControlKind kind;
  std::u16string_view text;
  int x, y, width, height;
  bool visible;
};

// The controls in creation order; the voice controls only with voice sets.
std::vector<DataControlSpec> dataWindowControls(bool withVoices);
int dataWindowWidth(bool withVoices);

// An item's text: the name followed by its size in kilobytes, "(1.56K)".
std::u16string sizedItemText(std::u16string_view name, std::uint64_t bytes);

// What the logic needs of the drawn window. setItemData changes one item of a check list; the
// front end then reports the change through DataWindow::onListChanged, as the control does for
// every change of an item's data.
class DataWindowView {
 public:
  virtual ~DataWindowView() = default;
  virtual void setTitle(std::u16string_view title) = 0;
  virtual std::uint32_t itemData(int list, int index) = 0;
  virtual void setItemData(int list, int index, std::uint32_t data) = 0;
  virtual int currentItem(int list) = 0;  // -1 when the list has none
  virtual bool isChecked(int control) = 0;
  // Queues the over-capacity box: the front end calls DataWindow::onOverCapacity after the
  // handler that asked for it has returned.
  virtual void postOverCapacity() = 0;
  virtual MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon,
                                   MessageButtons buttons) = 0;
  // Ends the window's loop (the window then closes).
  virtual void endLoop() = 0;
};

struct CheckItem {
  std::u16string text;
  std::uint64_t size;
};

class DataWindow {
 public:
  // The choice is emptied now and filled at each confirmation.
  DataWindow(const DataRequest& request, DataChoice& choice);

  bool hasVoices() const { return !voices_.empty(); }
  int width() const { return dataWindowWidth(hasVoices()); }
  const std::vector<CheckItem>& countryItems() const { return countries_; }
  const std::vector<CheckItem>& voiceItems() const { return voices_; }
  std::uint32_t capacity() const { return request_.capacity; }
  bool confirmed() const { return confirmed_; }

  // The window exists with its items unchecked: shows the first title.
  void created(DataWindowView& view);
  // A command from a control: a check list's notification (code kCheckListChanged) for the
  // item that changed, "全选" or "確定".
  void onListChanged(int list, int index);
  void onSelectAll();
  void onConfirm();
  void onOverCapacity();

  // The chosen total when it fits the capacity (the title then shows it): 1; else 0 and the title
  // stays. `count` receives the number of checked countries.
  int totals(int* count);

 private:
  void onCountryChanged(int index);
  void onVoiceChanged(int index);
  void askOverCapacityBox();
  std::vector<int> checkedItems(int list, std::size_t count);

  DataRequest request_;
  DataChoice& choice_;
  std::vector<CheckItem> countries_;
  std::vector<CheckItem> voices_;
  DataWindowView* view_ = nullptr;
  int voiceGuard_ = -1;  // the voice handler is changing items itself
  bool boxQueued_ = false;
  bool confirmed_ = false;
};

// The window's front end: shows the window of `window`, runs its loop until it ends and returns
// the confirmed flag (1 or 0), or -1 when no window could be made.
class DataWindowHost {
 public:
  virtual ~DataWindowHost() = default;
  virtual int runDataWindow(DataWindow& window) = 0;
};

}  // namespace kr::ui

int KR_Ui_dataTotals(kr::ui::DataWindow* window, int* count);
int KR_Ui_runDataWindow(kr::ui::DataWindowHost& host, const kr::ui::DataRequest& request,
                        kr::ui::DataChoice& choice);
// Shows the window for the plan's request and stores a confirmed choice into the plan (1); 0 when
// the user closed the window or no window could be made: the run then ends as cancelled. The
// caller plans again after a confirmation.
int KR_Ui_chooseData(kr::ui::DataWindowHost& host, UpdatePlan* plan, const UpdatePackage* package,
                     kr::ui::DataChoice& choice);

// The province selection window as data and rules: one check box per province at its place on
// the map, labelled with its data size, the capacity text with the ticked total, an over-capacity
// tick undone with its box, "清空" and the confirmation. The front end draws the boxes over the
// package's province map (decoded once per opening, drawn on every repaint), passes the user's
// acts to ProvinceWindow and implements ProvinceWindowView; its loop runs while the update run's
// thread waits in KR_Ui_chooseProvinces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/main_view.h"
#include "ui/selection_rules.h"

namespace kr::ui {

inline constexpr int kProvinceBoxFirst = 1000;  // box of province i: 1000 + i
inline constexpr int kCapacityText = 13;
inline constexpr int kClearButton = 10;
inline constexpr int kProvinceConfirmButton = 11;

inline constexpr int kProvinceWindowWidth = 956;
inline constexpr int kProvinceWindowHeight = 790;
inline constexpr int kProvinceBoxWidth = 100;
inline constexpr int kProvinceBoxHeight = 20;

inline constexpr char16_t kClearText[] = u"清空";
// The capacity text is drawn in this colour, 0xRRGGBB.
inline constexpr std::uint32_t kCapacityTextColour = 0xFF0000;

struct PlaceOnMap {
  int x, y;
};

// Where each province's box sits in the window's client area, by province number.
PlaceOnMap provincePlace(int index);

struct ButtonSpec {
  int id;
  std::u16string_view text;
  int x, y, width, height;
};
inline constexpr ButtonSpec kClearButtonSpec{kClearButton, kClearText, 50, 720, 100, 30};
inline constexpr ButtonSpec kProvinceConfirmSpec{kProvinceConfirmButton, u"確定", 716, 720, 200, 30};
// The capacity text runs across the window, not 500 pixels wide: in the window's font a
// four-digit total already needs more than 500, and up to a 32-bit capacity the whole line must
// show. Nothing else sits at its height.
inline constexpr ButtonSpec kCapacityTextSpec{kCapacityText, u"", 12, 10, kProvinceWindowWidth - 2 * 12, 20};

// "分省數據包，最多可儲存（...K）數據，超過無法升級，請在地圖上勾選。已勾選（...K）。"
std::u16string capacityText(std::uint32_t capacity, std::uint64_t ticked);
// The province's name followed by its size in whole kilobytes: "北京 12K".
std::u16string provinceBoxText(int index, std::uint32_t size);

class ProvinceWindowView {
 public:
  virtual ~ProvinceWindowView() = default;
  virtual void setBoxChecked(int index, bool checked) = 0;
  virtual bool isBoxChecked(int index) = 0;
  virtual void setCapacityText(std::u16string_view text) = 0;
  virtual MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon,
                                   MessageButtons buttons) = 0;
  virtual void endLoop() = 0;
};

class ProvinceWindow {
 public:
  explicit ProvinceWindow(ProvinceRequest& request) : request_(request) {}

  const ProvinceRequest& request() const { return request_; }
  std::u16string boxText(int index) const;
  // 1 once confirmed, else 0.
  int result() const { return result_; }

  // The boxes exist: ticks the pre-selection and shows the capacity text.
  void created(ProvinceWindowView& view);
  void onBoxClicked(int index);
  void onClear();
  void onConfirm();

  std::uint64_t ticked();

 private:
  ProvinceFlags tickedFlags();

  ProvinceRequest& request_;
  ProvinceWindowView* view_ = nullptr;
  int result_ = 0;
};

// The front end: shows the window of `window` and runs its loop until it ends; 0 when it ran,
// -1 when no window could be made.
class ProvinceWindowHost {
 public:
  virtual ~ProvinceWindowHost() = default;
  virtual int runProvinceWindow(ProvinceWindow& window) = 0;
};

}  // namespace kr::ui

std::uint64_t KR_Ui_provinceTotal(kr::ui::ProvinceWindow* window);
// 1 confirmed (the request's chosen flags hold the choice), 0 closed, -1 no window.
int KR_Ui_runProvinceWindow(kr::ui::ProvinceWindowHost& host, kr::ui::ProvinceRequest& request);
// Shows the window for the plan's request and writes a confirmed choice into the plan (1); 0 when
// the user closed it or no window could be made. The caller plans again after a confirmation.
int KR_Ui_chooseProvinces(kr::ui::ProvinceWindowHost& host, const UpdatePackage* package, UpdatePlan* plan);

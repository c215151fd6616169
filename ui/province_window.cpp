/*
 * Runs the province choice from plan to window and back: a request is built from the plan, the
 * host shows a window working directly on that request, and the flags are written into the plan
 * only after confirmation. The ticks live in the view and are read back whenever a total is
 * needed. created must come first, since the click, clear and confirm handlers do nothing while
 * view_ is null.
 */
#include "ui/province_window.h"

#include <string>

#include "device/plan.h"

namespace kr::ui {
namespace {

// Indexed by province number, so the order must stay that of the sizes and flags.
constexpr PlaceOnMap kPlaces[KR_PROVINCE_COUNT] = {
    {706, 281}, {825, 461}, {720, 300}, {557, 502}, {854, 112}, {846, 190}, {804, 233},
    {557, 274}, {686, 316}, {625, 341}, {558, 424}, {717, 361}, {153, 230}, {153, 457},
    {316, 369}, {490, 382}, {518, 346}, {640, 402}, {770, 424}, {625, 481}, {780, 516},
    {721, 469}, {752, 585}, {696, 558}, {612, 533}, {525, 577}, {437, 498}, {662, 645},
    {406, 626}, {552, 634}, {596, 738}, {676, 684}, {705, 664}, {824, 618},
};

std::u16string decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  // Decimal digits are ASCII, so widening each char gives valid UTF-16.
  return std::u16string(digits.begin(), digits.end());
}

bool validProvince(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < KR_PROVINCE_COUNT;
}

}  // namespace

PlaceOnMap provincePlace(int index) {
  return validProvince(index) ? kPlaces[index] : PlaceOnMap{0, 0};
}

std::u16string capacityText(std::uint32_t capacity, std::uint64_t ticked) {
  // The division drops the fraction, so 2047 bytes show as 1K.
  return u"分省數據包，最多可儲存（" + decimal(capacity / 1024) +
         u"K）數據，超過無法升級，請在地圖上勾選。已勾選（" + decimal(ticked / 1024) + u"K）。";
}

std::u16string provinceBoxText(int index, std::uint32_t size) {
  return provinceName(index) + u" " + decimal(size / 1024) + u"K";
}

std::u16string ProvinceWindow::boxText(int index) const {
  return validProvince(index) ? provinceBoxText(index, request_.sizes[index]) : std::u16string();
}

void ProvinceWindow::created(ProvinceWindowView& view) {
  view_ = &view;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
    // Only set flags are passed on, so the view has to create its boxes unticked.
    if (request_.chosen[i] != 0) view_->setBoxChecked(static_cast<int>(i), true);
  }
  view_->setCapacityText(capacityText(request_.capacity, ticked()));
}

ProvinceFlags ProvinceWindow::tickedFlags() {
  ProvinceFlags flags{};
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i)
    flags[i] = view_->isBoxChecked(static_cast<int>(i)) ? 1 : 0;
  return flags;
}

std::uint64_t ProvinceWindow::ticked() {
  return view_ != nullptr ? provinceTotal(request_, tickedFlags()) : 0;
}

void ProvinceWindow::onBoxClicked(int index) {
  if (view_ == nullptr || !validProvince(index)) return;
  // The box must already show its new state here, because the total is read from the view. When it
  // does not fit, only this box is unticked and the capacity text is left as it was.
  const std::uint64_t total = ticked();
  if (!fitsCapacity(total, request_.capacity)) {
    view_->setBoxChecked(index, false);
    view_->messageBox(kOverCapacityMessage, kProvinceWindowTitle, MessageIcon::kError, MessageButtons::kOk);
    return;
  }
  view_->setCapacityText(capacityText(request_.capacity, total));
}

void ProvinceWindow::onClear() {
  if (view_ == nullptr) return;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) view_->setBoxChecked(static_cast<int>(i), false);
  view_->setCapacityText(capacityText(request_.capacity, 0));
}

void ProvinceWindow::onConfirm() {
  if (view_ == nullptr) return;
  // The request is overwritten before the check, so a refused empty choice leaves all flags 0
  // while the window stays open.
  request_.chosen = tickedFlags();
  if (checkProvinceChoice(request_, request_.chosen) == kNoProvinceChosenMessage) {
    view_->messageBox(kNoProvinceChosenMessage, kProvinceWindowTitle, MessageIcon::kNone,
                      MessageButtons::kOk);
    return;
  }
  // Set before the loop ends, because result() is read as soon as the host returns.
  result_ = 1;
  view_->endLoop();
}

}  // namespace kr::ui

std::uint64_t KR_Ui_provinceTotal(kr::ui::ProvinceWindow* window) {
  return window != nullptr ? window->ticked() : 0;
}

int KR_Ui_runProvinceWindow(kr::ui::ProvinceWindowHost& host, kr::ui::ProvinceRequest& request) {
  kr::ui::ProvinceWindow window(request);
  // A negative return from the host takes precedence over the window's result.
  if (host.runProvinceWindow(window) < 0) return -1;
  return window.result();
}

int KR_Ui_chooseProvinces(kr::ui::ProvinceWindowHost& host, const UpdatePackage* package, UpdatePlan* plan) {
  if (plan == nullptr || package == nullptr) return 0;
  // Released before the window opens, so the plan loses its built data even when the user then
  // closes the window.
  KR_Plan_releaseBuilt(plan);
  kr::ui::ProvinceRequest request = kr::ui::provinceRequest(*plan, *package);
  // Both 0 (closed) and -1 (no window) end here, with the plan's province choice unchanged.
  if (KR_Ui_runProvinceWindow(host, request) != 1) return 0;
  kr::ui::applyProvinceChoice(request.chosen, *plan);
  return 1;
}

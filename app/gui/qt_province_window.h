// The province selection window in Qt: the 34 province boxes at their places, the red capacity
// text and the two buttons over the package's province map. The map is decoded once when the
// window opens (the picture decoder's image) and drawn stretched over the whole window on every
// repaint; a map that does not decode leaves the window without a picture.
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <memory>

#include "picture/picture.h"
#include "ui/province_window.h"

class QCheckBox;
class QLabel;

namespace kr::gui {

class ProvinceSelectionWindow final : public QDialog, public kr::ui::ProvinceWindowView {
  Q_OBJECT

 public:
  ProvinceSelectionWindow(kr::ui::ProvinceWindow& logic, QWidget* owner);

  bool hasPicture() const { return picture_ != nullptr; }
  QCheckBox* box(int index) const;
  QWidget* control(int id) const;
  // Draws the map stretched over the window (what a repaint does).
  void drawPicture(QPainter& painter);
  // Stretches the decoded map to the window's size (done when the size is new).
  void stretchPicture();

  // kr::ui::ProvinceWindowView
  void setBoxChecked(int index, bool checked) override;
  bool isBoxChecked(int index) override;
  void setCapacityText(std::u16string_view text) override;
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override;
  void endLoop() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decodePicture();
  void createControls();

  kr::ui::ProvinceWindow& logic_;
  std::unique_ptr<Ximage, kr::picture::XimageFree> picture_;
  QImage canvas_;  // the map stretched to canvasFor_
  QSize canvasFor_;
  std::array<QCheckBox*, KR_PROVINCE_COUNT> boxes_{};
  QLabel* capacity_ = nullptr;
  QWidget* clear_ = nullptr;
  QWidget* confirm_ = nullptr;
};

}  // namespace kr::gui

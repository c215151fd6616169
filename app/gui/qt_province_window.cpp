#include "app/gui/qt_province_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/gui/qt_main_window.h"
#include "app/gui/qt_message_box.h"
#include "app/gui/qt_popup.h"
#include "app/gui/qt_text.h"

namespace kr::gui {

ProvinceSelectionWindow::ProvinceSelectionWindow(kr::ui::ProvinceWindow& logic, QWidget* owner)
    : QDialog(owner, popupFlags(Qt::Dialog)), logic_(logic) {
  setObjectName(QStringLiteral("Province"));
  setFont(windowFont());
  setWindowTitle(toQString(kr::ui::kProvinceWindowTitle));
  setFixedSize(kr::ui::kProvinceWindowWidth, kr::ui::kProvinceWindowHeight);
  decodePicture();
  createControls();
  placePopup(*this);
  logic_.created(*this);
}

void ProvinceSelectionWindow::decodePicture() {
  const kr::ui::ProvinceRequest& request = logic_.request();
  if (request.map == nullptr || request.mapSize == 0) return;
  picture_.reset(PX_Ximage_New(PX_KIND_PNG));
  if (picture_ != nullptr && PX_Ximage_DecodeMemory(picture_.get(), request.map, request.mapSize) != 1)
    picture_.reset();
}

void ProvinceSelectionWindow::createControls() {
  for (int i = 0; i < static_cast<int>(KR_PROVINCE_COUNT); ++i) {
    auto* box = new QCheckBox(toQString(logic_.boxText(i)), this);
    box->setObjectName(QString::number(kr::ui::kProvinceBoxFirst + i));
    const kr::ui::PlaceOnMap place = kr::ui::provincePlace(i);
    box->setGeometry(place.x, place.y, kr::ui::kProvinceBoxWidth, kr::ui::kProvinceBoxHeight);
    connect(box, &QCheckBox::clicked, this, [this, i] { logic_.onBoxClicked(i); });
    boxes_[static_cast<std::size_t>(i)] = box;
  }
  const kr::ui::ButtonSpec& text = kr::ui::kCapacityTextSpec;
  capacity_ = new QLabel(this);
  capacity_->setObjectName(QString::number(text.id));
  capacity_->setGeometry(text.x, text.y, text.width, text.height);
  capacity_->setStyleSheet(QStringLiteral("color: #%1; background: transparent;")
                               .arg(kr::ui::kCapacityTextColour, 6, 16, QLatin1Char('0')));
  auto button = [this](const kr::ui::ButtonSpec& spec) {
    auto* widget = new QPushButton(toQString(spec.text), this);
    widget->setObjectName(QString::number(spec.id));
    widget->setGeometry(spec.x, spec.y, spec.width, spec.height);
    return widget;
  };
  auto* clear = button(kr::ui::kClearButtonSpec);
  connect(clear, &QPushButton::clicked, this, [this] { logic_.onClear(); });
  auto* confirm = button(kr::ui::kProvinceConfirmSpec);
  connect(confirm, &QPushButton::clicked, this, [this] { logic_.onConfirm(); });
  clear_ = clear;
  confirm_ = confirm;
}

QCheckBox* ProvinceSelectionWindow::box(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < boxes_.size()
             ? boxes_[static_cast<std::size_t>(index)]
             : nullptr;
}

QWidget* ProvinceSelectionWindow::control(int id) const {
  if (id >= kr::ui::kProvinceBoxFirst) return box(id - kr::ui::kProvinceBoxFirst);
  if (id == kr::ui::kCapacityText) return capacity_;
  if (id == kr::ui::kClearButton) return clear_;
  if (id == kr::ui::kProvinceConfirmButton) return confirm_;
  return nullptr;
}

// The map covers the window one pixel past its right and bottom edges, by nearest pixel. The
// stretched map is kept for the window's size: a repaint then copies it, and only a new size
// stretches the picture again.
void ProvinceSelectionWindow::stretchPicture() {
  const QSize target(width() + 1, height() + 1);
  if (canvas_.size() != target) canvas_ = QImage(target, QImage::Format_RGB32);
  PxSurface surface{canvas_.bits(), canvas_.width(), canvas_.height(),
                    static_cast<std::int32_t>(canvas_.bytesPerLine())};
  PX_Ximage_Draw(picture_.get(), &surface, 0, 0, target.width(), target.height());
  canvasFor_ = size();
}

void ProvinceSelectionWindow::drawPicture(QPainter& painter) {
  if (picture_ == nullptr) return;
  if (canvas_.isNull() || canvasFor_ != size()) stretchPicture();
  painter.drawImage(0, 0, canvas_);
}

void ProvinceSelectionWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawPicture(painter);
}

void ProvinceSelectionWindow::setBoxChecked(int index, bool checked) {
  if (QCheckBox* target = box(index)) target->setChecked(checked);
}

bool ProvinceSelectionWindow::isBoxChecked(int index) {
  QCheckBox* target = box(index);
  return target != nullptr && target->isChecked();
}

void ProvinceSelectionWindow::setCapacityText(std::u16string_view text) {
  capacity_->setText(toQString(text));
}

kr::ui::MessageAnswer ProvinceSelectionWindow::messageBox(std::u16string_view text,
                                                          std::u16string_view caption,
                                                          kr::ui::MessageIcon icon,
                                                          kr::ui::MessageButtons buttons) {
  return showMessageBox(this, text, caption, icon, buttons);
}

void ProvinceSelectionWindow::endLoop() {
  accept();
}

}  // namespace kr::gui

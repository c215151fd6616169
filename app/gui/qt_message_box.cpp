#include "app/gui/qt_message_box.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>

#include "app/gui/qt_popup.h"
#include "app/gui/qt_text.h"

namespace kr::gui {
namespace {

QMessageBox::Icon iconOf(kr::ui::MessageIcon icon) {
  switch (icon) {
    case kr::ui::MessageIcon::kError:
      return QMessageBox::Critical;
    case kr::ui::MessageIcon::kWarning:
      return QMessageBox::Warning;
    case kr::ui::MessageIcon::kInformation:
      return QMessageBox::Information;
    case kr::ui::MessageIcon::kQuestion:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons buttonsOf(kr::ui::MessageButtons buttons) {
  switch (buttons) {
    case kr::ui::MessageButtons::kOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case kr::ui::MessageButtons::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case kr::ui::MessageButtons::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

void caption(QMessageBox& box, QMessageBox::StandardButton which, const char16_t* text) {
  if (QAbstractButton* button = box.button(which)) button->setText(toQString(text));
}

// A box as wide as its title needs: window managers cut a title to the width of its window.
void keepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont titleFont = box.font();
  titleFont.setBold(true);
  constexpr int kTitleBarExtras = 120;  // the frame's icon and buttons
  const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0,
                1, grid->columnCount());
}

kr::ui::MessageAnswer answerOf(int result) {
  switch (result) {
    case QMessageBox::Cancel:
      return kr::ui::MessageAnswer::kCancel;
    case QMessageBox::Yes:
      return kr::ui::MessageAnswer::kYes;
    case QMessageBox::No:
      return kr::ui::MessageAnswer::kNo;
    default:
      return kr::ui::MessageAnswer::kOk;
  }
}

}  // namespace

kr::ui::MessageAnswer showMessageBox(QWidget* owner, std::u16string_view text, std::u16string_view title,
                                     kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) {
  QMessageBox box(iconOf(icon), toQString(title), toQString(text), buttonsOf(buttons), owner,
                  messageBoxFlags());
  caption(box, QMessageBox::Ok, kr::ui::kOkCaption);
  caption(box, QMessageBox::Cancel, kr::ui::kCancelCaption);
  caption(box, QMessageBox::Yes, kr::ui::kYesCaption);
  caption(box, QMessageBox::No, kr::ui::kNoCaption);
  keepTitleWhole(box);
  // Closing the box with its close button or Escape answers as the escape button (cancel or no).
  return answerOf(box.exec());
}

}  // namespace kr::gui

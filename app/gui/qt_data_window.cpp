/*
 * Builds a dialog from the logic's table of control specs and links the two in both directions.
 * User acts go to the logic through signal connections, and the logic reads and changes the
 * controls through the view methods. Both ways find a control by its id in one map, and an id that
 * is missing or of another kind gives a neutral answer (0, -1 or false) or no action. The
 * constructor calls the logic's created() last, once the controls, list items and size that it may
 * ask for are in place. The logic is held by reference and must outlive the dialog.
 */
#include "app/gui/qt_data_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/gui/qt_check_list.h"
#include "app/gui/qt_main_window.h"
#include "app/gui/qt_message_box.h"
#include "app/gui/qt_popup.h"
#include "app/gui/qt_text.h"

namespace kr::gui {

using kr::ui::DataControlKind;

DataSelectionWindow::DataSelectionWindow(kr::ui::DataWindow& logic, QWidget* owner)
    : QDialog(owner, popupFlags(Qt::Dialog)), logic_(logic) {
  setObjectName(QStringLiteral("Country"));
  setFont(windowFont());
  setWindowTitle(toQString(kr::ui::kDataWindowTitle));
  for (const kr::ui::DataControlSpec& spec : kr::ui::dataWindowControls(logic.hasVoices())) {
    QWidget* widget = createControl(spec);
    widget->setObjectName(QString::number(spec.id));
    widget->setGeometry(spec.x, spec.y, spec.width, spec.height);
    // An explicit hide is needed here: a child that was never hidden by name would appear together
    // with the dialog.
    widget->setVisible(spec.visible);
    // The map keeps one widget per id, so if two specs shared an id the later one would answer to
    // it.
    controls_[spec.id] = widget;
  }
  fill(kr::ui::kCountryList, logic.countryItems());
  if (logic.hasVoices()) fill(kr::ui::kVoiceList, logic.voiceItems());
  takeWidth();
  logic_.created(*this);
}

QWidget* DataSelectionWindow::createControl(const kr::ui::DataControlSpec& spec) {
  const QString text = toQString(spec.text);
  switch (spec.kind) {
    case DataControlKind::kGroupBox:
      return new QGroupBox(text, this);
    case DataControlKind::kCheckList: {
      CheckList* list = KR_Ui_createCheckList(this, spec.id, spec.x, spec.y, spec.width, spec.height);
      // The list also announces changes made through setItemData, so the logic is called again
      // from inside its own write and has to cope with that.
      connect(list, &CheckList::itemDataChanged, this,
              [this](int id, int index) { logic_.onListChanged(id, index); });
      return list;
    }
    case DataControlKind::kRightText: {
      auto* label = new QLabel(text, this);
      label->setAlignment(Qt::AlignRight | Qt::AlignTop);
      return label;
    }
    case DataControlKind::kDropDown:
      return new QComboBox(this);
    case DataControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      // clicked comes from a user's click and not from setChecked. The box already has its new
      // state by then, so isChecked answers with it.
      connect(box, &QCheckBox::clicked, this, [this] { logic_.onSelectAll(); });
      return box;
    }
    case DataControlKind::kPushButton:
    // A kind without a case of its own also becomes a button, and every button made here confirms.
    default: {
      auto* button = new QPushButton(text, this);
      connect(button, &QPushButton::clicked, this, [this] { logic_.onConfirm(); });
      return button;
    }
  }
}

void DataSelectionWindow::fill(int id, const std::vector<kr::ui::CheckItem>& items) {
  CheckList* target = list(id);
  if (target == nullptr) return;
  for (const kr::ui::CheckItem& item : items) target->addCheckItem(toQString(item.text));
}

void DataSelectionWindow::takeWidth() {
  // Opened narrow at the popups' place, then widened keeping its horizontal centre and its top.
  setFixedSize(logic_.width(), kr::ui::kDataWindowHeight);
  move(widenedPopupPlace(QSize(kr::ui::kDataWindowCreatedWidth, kr::ui::kDataWindowHeight), logic_.width()));
}

QWidget* DataSelectionWindow::control(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() ? found->second : nullptr;
}

CheckList* DataSelectionWindow::list(int id) const {
  // qobject_cast gives null both for a null control and for a widget of another class, so callers
  // need one test for the two.
  return qobject_cast<CheckList*>(control(id));
}

void DataSelectionWindow::setTitle(std::u16string_view title) {
  setWindowTitle(toQString(title));
}

std::uint32_t DataSelectionWindow::itemData(int id, int index) {
  CheckList* target = list(id);
  return target != nullptr ? target->itemData(index) : 0;
}

void DataSelectionWindow::setItemData(int id, int index, std::uint32_t value) {
  if (CheckList* target = list(id)) target->setItemData(index, value);
}

int DataSelectionWindow::currentItem(int id) {
  CheckList* target = list(id);
  return target != nullptr ? target->current() : -1;
}

bool DataSelectionWindow::isChecked(int id) {
  auto* box = qobject_cast<QCheckBox*>(control(id));
  return box != nullptr && box->isChecked();
}

void DataSelectionWindow::postOverCapacity() {
  // Queued, so the logic's handler runs on a later turn of the event loop, after the list change
  // now being handled has returned. With the dialog as context, the call is dropped if the dialog
  // is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { logic_.onOverCapacity(); }, Qt::QueuedConnection);
}

kr::ui::MessageAnswer DataSelectionWindow::messageBox(std::u16string_view text, std::u16string_view caption,
                                                      kr::ui::MessageIcon icon,
                                                      kr::ui::MessageButtons buttons) {
  return showMessageBox(this, text, caption, icon, buttons);
}

void DataSelectionWindow::endLoop() {
  // Ends exec() with the Accepted result and hides the dialog without deleting it.
  accept();
}

}  // namespace kr::gui

#include "app/gui/qt_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QWindow>
#include <algorithm>

#include "app/gui/qt_main_window.h"
#include "app/gui/qt_popup.h"
#include "app/gui/qt_text.h"

namespace kr::gui {

using kr::ui::SettingsControlKind;

SettingsDialog::SettingsDialog(const kr::ui::SettingsWindow& window, QWidget* owner)
    : QDialog(owner, popupFlags(Qt::Dialog)) {
  setObjectName(QStringLiteral("Setting"));
  setWindowTitle(toQString(window.title));
  setFont(windowFont());
  setFixedSize(kr::ui::kSettingsWindowWidth, kr::ui::kSettingsWindowHeight);
  // The band boxes live in an area of their own that scrolls sideways once they need more than
  // its two columns; its coordinates are the window's while it is not scrolled.
  auto* bandArea = new QScrollArea(this);
  bandArea->setObjectName(QStringLiteral("bands"));
  bandArea->setFrameShape(QFrame::NoFrame);
  bandArea->setGeometry(0, 0, kr::ui::kBandAreaWidth, kr::ui::kBandAreaHeight);
  bandArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bands = new QWidget;
  int bandsRight = kr::ui::kBandAreaWidth;
  for (const kr::ui::SettingsControl& spec : window.controls) {
    const bool band = spec.id >= kr::ui::kFirstBandBox && spec.id < kr::ui::kFirstBandBox + kr::ui::kMaxBands;
    QWidget* widget = createControl(spec, band ? bands : this);
    widget->setObjectName(QString::number(spec.id));
    // A combo box's height in the description is its list's; the box itself is one line high.
    const int height =
        qobject_cast<QComboBox*>(widget) != nullptr ? widget->sizeHint().height() : spec.height;
    widget->setGeometry(spec.x, spec.y, spec.width, height);
    widget->setVisible(spec.visible);
    controls_[spec.id] = widget;
    if (band) bandsRight = std::max(bandsRight, spec.x + spec.width + kr::ui::kBandAreaLeft);
  }
  bands->setFixedSize(bandsRight, kr::ui::kBandAreaHeight - (bandsRight > kr::ui::kBandAreaWidth ? 16 : 0));
  bandArea->setWidget(bands);
  bandArea->lower();
}

QWidget* SettingsDialog::createControl(const kr::ui::SettingsControl& spec, QWidget* parent) {
  const QString text = toQString(spec.text);
  switch (spec.kind) {
    case SettingsControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, parent);
      box->setChecked(spec.checked);
      return box;
    }
    case SettingsControlKind::kComboBox: {
      auto* combo = new QComboBox(parent);
      for (const std::u16string& item : spec.items) combo->addItem(toQString(item));
      combo->setCurrentIndex(spec.selected);
      return combo;
    }
    case SettingsControlKind::kEdit: {
      auto* edit = new QLineEdit(text, parent);
      if (spec.centred) edit->setAlignment(Qt::AlignCenter);
      if (spec.id == kr::ui::kPasswordEdit) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case SettingsControlKind::kPushButton: {
      auto* button = new QPushButton(text, parent);
      if (spec.id == kr::ui::kConfirmButton) {
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
      }
      return button;
    }
    case SettingsControlKind::kLabel:
    default: {
      auto* label = new QLabel(text, parent);
      if (spec.rightAligned) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
      return label;
    }
  }
}

QWidget* SettingsDialog::control(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() ? found->second : nullptr;
}

kr::ui::SettingsAnswers SettingsDialog::answers() const {
  kr::ui::SettingsAnswers answers;
  for (const auto& [id, widget] : controls_) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) answers.checked[id] = box->isChecked();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) answers.texts[id] = toU16(combo->currentText());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) answers.texts[id] = toU16(edit->text());
  }
  return answers;
}

QtSettingsHost::QtSettingsHost() = default;

int QtSettingsHost::showSettings(const kr::ui::SettingsWindow& window, kr::ui::SettingsAnswers& answers) {
  if (QThread::currentThread() == relay_.thread()) return showHere(window, answers);
  int result = -1;
  const bool queued = QMetaObject::invokeMethod(
      &relay_, [&] { result = showHere(window, answers); }, Qt::BlockingQueuedConnection);
  return queued ? result : -1;
}

int QtSettingsHost::showHere(const kr::ui::SettingsWindow& window, kr::ui::SettingsAnswers& answers) {
  QWidget* owner = owner_;
  if (owner == nullptr || !owner->isVisible()) return -1;
  // The dialog is a window of its own, kept above the main window, so that disabling the main
  // window leaves the dialog usable.
  SettingsDialog dialog(window, nullptr);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Placed before its native window exists, as the other windows are: the window manager then
  // puts its frame there.
  placePopup(dialog);
  dialog.winId();
  if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(owner->windowHandle());
  owner->setEnabled(false);
  const int shown = dialog.exec();
  owner->setEnabled(true);
  owner->activateWindow();
  owner->raise();
  if (shown != QDialog::Accepted) return 0;
  answers = dialog.answers();
  return 1;
}

}  // namespace kr::gui

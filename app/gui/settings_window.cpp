#include "app/gui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include "app/gui/main_window.h"
#include "app/gui/qt_text.h"

namespace kr::gui {

using kr::ui::SettingsControlKind;

SettingsDialog::SettingsDialog(const kr::ui::SettingsWindow& window, QWidget* owner)
    : QDialog(owner,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Setting"));
  setWindowTitle(toQString(window.title));
  setFont(windowFont());
  setFixedSize(kr::ui::kSettingsWindowWidth, kr::ui::kSettingsWindowHeight);
  for (const kr::ui::SettingsControl& spec : window.controls) {
    QWidget* widget = createControl(spec);
    widget->setObjectName(QString::number(spec.id));
    widget->setGeometry(spec.x, spec.y, spec.width, spec.height);
    widget->setVisible(spec.visible);
    controls_[spec.id] = widget;
  }
}

QWidget* SettingsDialog::createControl(const kr::ui::SettingsControl& spec) {
  const QString text = toQString(spec.text);
  switch (spec.kind) {
    case SettingsControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      box->setChecked(spec.checked);
      return box;
    }
    case SettingsControlKind::kComboBox: {
      auto* combo = new QComboBox(this);
      for (const std::u16string& item : spec.items) combo->addItem(toQString(item));
      combo->setCurrentIndex(spec.selected);
      // The list drops from a box of the font's height; the description's height is the list's.
      combo->setGeometry(spec.x, spec.y, spec.width, combo->sizeHint().height());
      return combo;
    }
    case SettingsControlKind::kEdit: {
      auto* edit = new QLineEdit(text, this);
      if (spec.centred) edit->setAlignment(Qt::AlignCenter);
      if (spec.id == kr::ui::kPasswordEdit) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case SettingsControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      if (spec.id == kr::ui::kConfirmButton) {
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
      }
      return button;
    }
    case SettingsControlKind::kLabel:
    default: {
      auto* label = new QLabel(text, this);
      if (spec.rightAligned) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
      return label;
    }
  }
}

// Null for an id the description did not contain.
QWidget* SettingsDialog::control(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() ? found->second : nullptr;
}

// Labels and push buttons match none of the casts and leave no entry. A combo box answers with the
// chosen item's text, not its index.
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

// Returns 1 when confirmed, 0 when dismissed and -1 when no dialog could be shown. The thread
// check comes first because a blocking queued call to the caller's own thread would deadlock.
// Capturing by reference works because the caller stays blocked until the lambda has run.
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
  // Forces the native window into being, since windowHandle() is null before that and the
  // transient parent has to be set before exec() shows the dialog.
  dialog.winId();
  if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(owner->windowHandle());
  const QRect area = owner->geometry();
  // Centres the dialog: with an owner at x = 100 and 850 wide, a 650 wide dialog goes to 100 +
  // (850 - 650) / 2 = 200.
  dialog.move(area.x() + (area.width() - dialog.width()) / 2,
              area.y() + (area.height() - dialog.height()) / 2);
  owner->setEnabled(false);
  const int shown = dialog.exec();
  // Enabled again before activation, as a disabled window cannot take the focus, and on every
  // outcome of the dialog.
  owner->setEnabled(true);
  owner->activateWindow();
  owner->raise();
  // Escape or the close button ends here, with the caller's answers untouched.
  if (shown != QDialog::Accepted) return 0;
  answers = dialog.answers();
  return 1;
}

}  // namespace kr::gui

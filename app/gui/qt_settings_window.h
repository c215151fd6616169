// The settings window in Qt: the controls of the window logic's description (ui/settings_window.h)
// as widgets named by their ids, in a 650 x 390 dialog owned by the main window, and the host
// that the configuration run's worker asks to show it: the dialog runs modally on the GUI
// thread, the main window disabled meanwhile, and the worker waits for the user's answers.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <map>

#include "ui/configure_run.h"
#include "ui/settings_window.h"

namespace kr::gui {

class SettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(const kr::ui::SettingsWindow& window, QWidget* owner);
  QWidget* control(int id) const;
  // Every check box, combo box and edit as it is now.
  kr::ui::SettingsAnswers answers() const;

 private:
  QWidget* createControl(const kr::ui::SettingsControl& spec, QWidget* parent);

  std::map<int, QWidget*> controls_;
};

class QtSettingsHost final : public kr::ui::SettingsHost {
 public:
  QtSettingsHost();  // on the GUI thread
  // The window that owns the dialog and is disabled while it is shown.
  void setOwner(QWidget* owner) { owner_ = owner; }
  int showSettings(const kr::ui::SettingsWindow& window, kr::ui::SettingsAnswers& answers) override;

 private:
  int showHere(const kr::ui::SettingsWindow& window, kr::ui::SettingsAnswers& answers);

  QObject relay_;  // lives on the GUI thread
  QPointer<QWidget> owner_;
};

}  // namespace kr::gui

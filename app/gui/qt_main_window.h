// The main window in Qt: the controls of the window logic's table (ui/main_window.h) as widgets
// named by their ids, the view calls that QtMainView brings to the GUI thread, and the user's
// acts (the open button, "更新", the close box, a dropped file) handed to the window logic.
#pragma once

#include <QFont>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/configure_run.h"
#include "ui/main_view.h"
#include "ui/main_window.h"

namespace kr::ui {
class Updater;
}

namespace kr::gui {

class QtMainView;

// The face of the Part first, then the CJK faces that setup installs, at the cell height.
QFont windowFont();

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(kr::ui::Updater& updater, QtMainView& view);
  ~MainWindow() override;

  bool withVersionUrl() const { return withVersionUrl_; }
  QWidget* control(int id) const;
  // Centred on the primary screen, as the window is first shown.
  void placeOnScreen();
  // Blocks, processing events, until a run under way has ended.
  void waitForRun();
  bool runUnderWay() const;
  bool configurationUnderWay() const { return configure_.running(); }

  // The view calls, on the GUI thread.
  void setControlText(int control, const std::u16string& text);
  std::u16string controlText(int control) const;
  void setControlEnabled(int control, bool enabled);
  void setControlChecked(int control, bool checked);
  bool controlChecked(int control) const;
  void setControlVisible(int control, bool visible);
  void setTitle(const std::u16string& title);
  void setProgressRange(int minimum, int maximum);
  void setProgressPosition(int position);
  kr::ui::MessageAnswer showMessageBox(const std::u16string& text, const std::u16string& caption,
                                       kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons);

 signals:
  // A run of the "更新" button has ended (emitted on the GUI thread).
  void runFinished();
  // A configuration run of the configure button has ended (emitted on the GUI thread).
  void configurationFinished(int result);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void createControls();
  QWidget* createControl(const kr::ui::ControlSpec& spec);
  void openPackage();
  void startUpdate();
  void startConfiguration();
  void onRunFinished();

  kr::ui::Updater& updater_;
  QtMainView& view_;
  bool withVersionUrl_;
  std::map<int, QWidget*> controls_;
  kr::ui::UpdateRunThread run_;
  kr::ui::ConfigureRunThread configure_;
};

}  // namespace kr::gui

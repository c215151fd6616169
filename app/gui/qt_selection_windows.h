// The selection windows shown for the update run: its thread asks, the window opens modally over
// the main window on the GUI thread and runs its loop there, the main window is disabled
// meanwhile, and the run's thread waits for the answer. With the main window gone (or closing)
// no window can be made: the run then ends as a cancelled selection.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/data_window.h"
#include "ui/province_window.h"

namespace kr::gui {

class MainWindow;
class QtMainView;

class SelectionWindows final : public kr::ui::DataWindowHost, public kr::ui::ProvinceWindowHost {
 public:
  SelectionWindows(MainWindow& owner, QtMainView& view);  // on the GUI thread

  int runDataWindow(kr::ui::DataWindow& window) override;
  int runProvinceWindow(kr::ui::ProvinceWindow& window) override;

 private:
  // Runs `show` on the GUI thread with the main window disabled, and waits for its answer; -1
  // when it could not run there.
  int onGuiThread(const std::function<int(MainWindow&)>& show);

  QObject relay_;  // lives on the GUI thread
  QPointer<MainWindow> owner_;
  QtMainView& view_;
};

}  // namespace kr::gui

// The main window's view for the window logic: every call from a worker is queued to the GUI
// thread, and the calls that answer (text, isChecked, messageBox) wait for it. Calls made on the
// GUI thread act at once. Texts and the progress bar, which a writer moves many times a second,
// are coalesced: the GUI thread applies the latest value once per turn of its loop, so that a
// flood of progress reports never keeps it from drawing. The object outlives the window: once the window has
// closed, calls do nothing and answer with defaults (an empty text, unchecked, OK), so that a run or a
// version check still under way ends without a window and without waiting for one.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ui/main_view.h"

namespace kr::gui {

class MainWindow;

class QtMainView final : public kr::ui::MainView {
 public:
  QtMainView();  // on the GUI thread
  ~QtMainView() override;
  QtMainView(const QtMainView&) = delete;
  QtMainView& operator=(const QtMainView&) = delete;

  void attach(MainWindow* window);
  // The window is closing: from now on nothing reaches it. Calls already queued still run (and
  // find no window), so no worker is left waiting.
  void close();
  bool closed() const;

  void setText(int control, std::u16string_view text) override;
  std::u16string text(int control) override;
  void setEnabled(int control, bool enabled) override;
  void setChecked(int control, bool checked) override;
  bool isChecked(int control) override;
  void setVisible(int control, bool visible) override;
  void setTitle(std::u16string_view title) override;
  void setProgressRange(int minimum, int maximum) override;
  void setProgressPosition(int position) override;
  void post(std::function<void()> task) override;
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override;

 private:
  bool onGuiThread() const;
  // Runs `action` with the window on the GUI thread, after what is queued before it.
  void queue(std::function<void(MainWindow&)> action);
  template <typename Result>
  Result ask(std::function<Result(MainWindow&)> question, Result fallback);
  // Keeps the latest value for the GUI thread and queues one flush when none is pending.
  void coalesce(const std::function<void()>& store);
  void flush();

  QObject relay_;  // lives on the GUI thread; queued calls run in its context
  mutable std::mutex lock_;
  QPointer<MainWindow> window_;  // read and written on the GUI thread only
  bool closed_ = false;
  // Latest values from workers, not yet applied (guarded by lock_).
  std::map<int, std::u16string> pendingTexts_;
  std::optional<std::pair<int, int>> pendingRange_;
  std::optional<int> pendingPosition_;
  bool flushQueued_ = false;
};

}  // namespace kr::gui

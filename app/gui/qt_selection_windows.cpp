#include "app/gui/qt_selection_windows.h"

#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/gui/qt_data_window.h"
#include "app/gui/qt_main_view.h"
#include "app/gui/qt_main_window.h"
#include "app/gui/qt_province_window.h"

namespace kr::gui {
namespace {

// The GUI thread's answer to a waiting worker. A request that is dropped unanswered (its queued
// call destroyed with the relay) answers -1, so the worker never waits for nothing.
class Answer {
 public:
  void give(int value) {
    std::lock_guard hold(lock_);
    if (!value_) value_ = value;
    given_.notify_all();
  }
  int wait() {
    std::unique_lock hold(lock_);
    given_.wait(hold, [this] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex lock_;
  std::condition_variable given_;
  std::optional<int> value_;
};

class AnswerOnDrop {
 public:
  explicit AnswerOnDrop(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  ~AnswerOnDrop() { answer_->give(-1); }
  AnswerOnDrop(const AnswerOnDrop&) = delete;
  AnswerOnDrop& operator=(const AnswerOnDrop&) = delete;

 private:
  std::shared_ptr<Answer> answer_;
};

// The main window is disabled while a selection window is up, and comes back to the front after.
int showOver(MainWindow& owner, const std::function<int(MainWindow&)>& show) {
  if (!owner.isVisible()) return -1;
  owner.setEnabled(false);
  const int result = show(owner);
  owner.setEnabled(true);
  owner.activateWindow();
  owner.raise();
  return result;
}

}  // namespace

SelectionWindows::SelectionWindows(MainWindow& owner, QtMainView& view) : owner_(&owner), view_(view) {}

int SelectionWindows::onGuiThread(const std::function<int(MainWindow&)>& show) {
  if (QThread::currentThread() == relay_.thread()) {
    return owner_ != nullptr && !view_.closed() ? showOver(*owner_, show) : -1;
  }
  if (view_.closed()) return -1;
  auto answer = std::make_shared<Answer>();
  auto drop = std::make_shared<AnswerOnDrop>(answer);
  QMetaObject::invokeMethod(
      &relay_,
      [this, show, answer, drop] {
        answer->give(owner_ != nullptr && !view_.closed() ? showOver(*owner_, show) : -1);
      },
      Qt::QueuedConnection);
  drop.reset();
  return answer->wait();
}

int SelectionWindows::runDataWindow(kr::ui::DataWindow& window) {
  return onGuiThread([&window](MainWindow& owner) {
    DataSelectionWindow shown(window, &owner);
    shown.exec();
    return 0;
  });
}

int SelectionWindows::runProvinceWindow(kr::ui::ProvinceWindow& window) {
  return onGuiThread([&window](MainWindow& owner) {
    ProvinceSelectionWindow shown(window, &owner);
    shown.exec();
    return 0;
  });
}

}  // namespace kr::gui

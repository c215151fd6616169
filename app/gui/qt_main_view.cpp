/*
 * Carries calls from worker threads to the window, whose widgets may be touched on the GUI thread
 * only. A call takes one of three ways: queue() sends an action and goes on, ask() waits for an
 * answer, and coalesce() stores a value of which only the latest counts. The mutex guards the
 * closed flag and the pending values, while the window pointer is used on the GUI thread. attach()
 * opens the way and close() shuts it; because workers test the flag and queue under the same lock,
 * a call is either queued before the close or not at all.
 */
#include "app/gui/qt_main_view.h"

#include <QCoreApplication>
#include <QThread>

#include "app/gui/qt_main_window.h"

namespace kr::gui {

QtMainView::QtMainView() = default;

QtMainView::~QtMainView() = default;

void QtMainView::attach(MainWindow* window) {
  std::lock_guard hold(lock_);
  window_ = window;
  // Attaching null counts as closed, so workers get fallbacks instead of queueing.
  closed_ = window == nullptr;
}

void QtMainView::close() {
  {
    std::lock_guard hold(lock_);
    closed_ = true;
  }
  // What workers queued before runs now and finds no window, so that none of them waits for an
  // answer in vain.
  window_ = nullptr;
  // The lock is released before this, because a queued flush() takes it again and the mutex is not
  // recursive.
  QCoreApplication::sendPostedEvents(&relay_);
}

bool QtMainView::closed() const {
  std::lock_guard hold(lock_);
  return closed_;
}

bool QtMainView::onGuiThread() const {
  // The relay belongs to the thread that constructed this object, which is why construction has to
  // happen on the GUI thread.
  return QThread::currentThread() == relay_.thread();
}

void QtMainView::queue(std::function<void(MainWindow&)> action) {
  if (onGuiThread()) {
    // Runs without the lock held, so the action may call back into this view. It also runs ahead
    // of worker calls still waiting in the queue.
    if (!closed() && window_ != nullptr) action(*window_);
    return;
  }
  std::lock_guard hold(lock_);
  if (closed_) return;
  QMetaObject::invokeMethod(
      &relay_,
      [this, action = std::move(action)] {
        if (window_ != nullptr) action(*window_);
      },
      Qt::QueuedConnection);
}

template <typename Result>
Result QtMainView::ask(std::function<Result(MainWindow&)> question, Result fallback) {
  if (onGuiThread()) return !closed() && window_ != nullptr ? question(*window_) : fallback;
  // A promise cannot be copied, so the queued call and this function share it through a pointer.
  auto answer = std::make_shared<std::promise<Result>>();
  std::future<Result> future = answer->get_future();
  {
    // Queued under the lock: close() then either sees it queued and runs it, or it is never
    // queued and the fallback is the answer.
    std::lock_guard hold(lock_);
    if (closed_) return fallback;
    QMetaObject::invokeMethod(
        &relay_,
        [this, answer, question = std::move(question), fallback] {
          answer->set_value(window_ != nullptr ? question(*window_) : fallback);
        },
        Qt::QueuedConnection);
  }
  // Waits with the lock released: the GUI thread needs it for closed() and flush() and could
  // otherwise never reach the question.
  return future.get();
}

void QtMainView::coalesce(const std::function<void()>& store) {
  std::lock_guard hold(lock_);
  if (closed_) return;
  store();
  // Positions 10, 11 and 12 stored before the GUI thread's next turn cause one flush, which
  // applies 12. A value stored while a flush is pending goes out with that flush, and so ahead of
  // actions queued in between.
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      &relay_, [this] { flush(); }, Qt::QueuedConnection);
}

void QtMainView::flush() {
  std::map<int, std::u16string> texts;
  std::optional<std::pair<int, int>> range;
  std::optional<int> position;
  {
    std::lock_guard hold(lock_);
    // Swapping empties the pending values and lets the lock go before the widgets are touched. The
    // flag is cleared in the same block, so a value stored afterwards queues a new flush.
    std::swap(texts, pendingTexts_);
    std::swap(range, pendingRange_);
    std::swap(position, pendingPosition_);
    flushQueued_ = false;
  }
  if (window_ == nullptr) return;
  for (const auto& [control, text] : texts) window_->setControlText(control, text);
  // The range goes first because a progress bar ignores a value outside its range: 500 meant for 0
  // to 1000 would be lost on a bar still at 0 to 100.
  if (range) window_->setProgressRange(range->first, range->second);
  if (position) window_->setProgressPosition(*position);
}

void QtMainView::setText(int control, std::u16string_view text) {
  if (onGuiThread()) {
    // An older value from a worker must not overwrite this one later.
    {
      std::lock_guard hold(lock_);
      pendingTexts_.erase(control);
    }
    if (!closed() && window_ != nullptr) window_->setControlText(control, std::u16string(text));
    return;
  }
  // Capturing by reference works here because coalesce() runs the store before it returns.
  coalesce([&] { pendingTexts_[control] = std::u16string(text); });
}

std::u16string QtMainView::text(int control) {
  return ask<std::u16string>([control](MainWindow& w) { return w.controlText(control); }, {});
}

void QtMainView::setEnabled(int control, bool enabled) {
  queue([control, enabled](MainWindow& w) { w.setControlEnabled(control, enabled); });
}

void QtMainView::setChecked(int control, bool checked) {
  queue([control, checked](MainWindow& w) { w.setControlChecked(control, checked); });
}

bool QtMainView::isChecked(int control) {
  return ask<bool>([control](MainWindow& w) { return w.controlChecked(control); }, false);
}

void QtMainView::setVisible(int control, bool visible) {
  queue([control, visible](MainWindow& w) { w.setControlVisible(control, visible); });
}

void QtMainView::setTitle(std::u16string_view title) {
  // The title is copied, since the caller's view may no longer be valid when the action runs.
  queue([title = std::u16string(title)](MainWindow& w) { w.setTitle(title); });
}

void QtMainView::setProgressRange(int minimum, int maximum) {
  if (onGuiThread()) {
    {
      std::lock_guard hold(lock_);
      pendingRange_.reset();
      // A waiting position belongs to the older range and goes with it.
      pendingPosition_.reset();
    }
    if (!closed() && window_ != nullptr) window_->setProgressRange(minimum, maximum);
    return;
  }
  coalesce([&] {
    pendingRange_ = std::make_pair(minimum, maximum);
    pendingPosition_.reset();  // a new range starts the bar again
  });
}

void QtMainView::setProgressPosition(int position) {
  if (onGuiThread()) {
    {
      std::lock_guard hold(lock_);
      pendingPosition_.reset();
    }
    if (!closed() && window_ != nullptr) window_->setProgressPosition(position);
    return;
  }
  coalesce([&] { pendingPosition_ = position; });
}

void QtMainView::post(std::function<void()> task) {
  // Also from the GUI thread: after what it is doing now.
  std::lock_guard hold(lock_);
  if (closed_) return;
  QMetaObject::invokeMethod(
      &relay_,
      [this, task = std::move(task)] {
        if (window_ != nullptr) task();
      },
      Qt::QueuedConnection);
}

kr::ui::MessageAnswer QtMainView::messageBox(std::u16string_view text, std::u16string_view caption,
                                             kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) {
  // Without a window, a question that offers yes and no counts as answered No, and any other box
  // as OK.
  const auto fallback =
      buttons == kr::ui::MessageButtons::kYesNo || buttons == kr::ui::MessageButtons::kYesNoCancel
          ? kr::ui::MessageAnswer::kNo
          : kr::ui::MessageAnswer::kOk;
  return ask<kr::ui::MessageAnswer>(
      [text = std::u16string(text), caption = std::u16string(caption), icon, buttons](MainWindow& w) {
        return w.showMessageBox(text, caption, icon, buttons);
      },
      fallback);
}

}  // namespace kr::gui

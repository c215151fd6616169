// A main-window view for tests: remembers the last text, state and progress of every control,
// keeps a log of every call in order, and answers message boxes from a queue (kOk when empty).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/main_view.h"

namespace kr::test {

// Stands in for the main window by storing what the code under test sets on it, so that a test can
// read it back afterwards. The setters overwrite the state per control number, while progress
// positions, message boxes and log lines pile up in call order. One mutex guards all of this, and
// the getters for tests return copies, so a result stays valid while other threads go on calling
// the view. Answers for message boxes must be queued before the code that opens the boxes runs,
// since a box never waits.
class RecordingMainView : public kr::ui::MainView {
 public:
  struct MessageBoxCall {
    std::u16string text;
    std::u16string caption;
    kr::ui::MessageIcon icon;
    kr::ui::MessageButtons buttons;
  };

  void setText(int control, std::u16string_view value) override {
    std::lock_guard guard(lock_);
    texts_[control] = std::u16string(value);
    log("text " + std::to_string(control));
  }
  std::u16string text(int control) override {
    std::lock_guard guard(lock_);
    auto it = texts_.find(control);
    // A control whose text was never set reads as empty; find() keeps the read from adding an
    // entry, as operator[] would.
    return it == texts_.end() ? std::u16string() : it->second;
  }
  void setEnabled(int control, bool enabled) override {
    std::lock_guard guard(lock_);
    enabled_[control] = enabled;
    log((enabled ? "enable " : "disable ") + std::to_string(control));
  }
  void setChecked(int control, bool checked) override {
    std::lock_guard guard(lock_);
    // Leaves no line in the log, unlike setEnabled and setVisible, so calls() cannot show when a
    // box was checked.
    checked_[control] = checked;
  }
  bool isChecked(int control) override {
    std::lock_guard guard(lock_);
    const auto it = checked_.find(control);
    return it != checked_.end() && it->second;
  }
  void setVisible(int control, bool visible) override {
    std::lock_guard guard(lock_);
    visible_[control] = visible;
    log((visible ? "show " : "hide ") + std::to_string(control));
  }
  void setTitle(std::u16string_view title) override {
    std::lock_guard guard(lock_);
    title_ = std::u16string(title);
    log("title");
  }
  void setProgressRange(int minimum, int maximum) override {
    std::lock_guard guard(lock_);
    rangeMin_ = minimum;
    rangeMax_ = maximum;
    // A range of 0 to 100 is logged as "range 0..100"; positions recorded earlier are kept.
    log("range " + std::to_string(minimum) + ".." + std::to_string(maximum));
  }
  void setProgressPosition(int position) override {
    std::lock_guard guard(lock_);
    positions_.push_back(position);
    log("position " + std::to_string(position));
  }
  // Posted tasks run at once, after the call is logged.
  void post(std::function<void()> task) override {
    {
      // The inner block frees the lock before the task runs: a task that calls back into this view
      // locks the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard guard(lock_);
      log("post");
    }
    task();
  }
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override {
    std::lock_guard guard(lock_);
    boxes_.push_back(MessageBoxCall{std::u16string(text), std::u16string(caption), icon, buttons});
    log("message box");
    // The box is recorded before this return, so unanswered ones also show up in messageBoxes().
    if (answers_.empty()) return kr::ui::MessageAnswer::kOk;
    const auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  void queueAnswer(kr::ui::MessageAnswer answer) {
    std::lock_guard guard(lock_);
    // Answers are used first in, first out, one per box: with two queued, a third box gets kOk.
    answers_.push_back(answer);
  }
  // Whether the control was enabled (or shown) by the last call that touched it; absent: never touched.
  std::map<int, bool> enabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
  }
  std::map<int, bool> visible() const {
    std::lock_guard guard(lock_);
    return visible_;
  }
  std::u16string title() const {
    std::lock_guard guard(lock_);
    return title_;
  }
  std::pair<int, int> progressRange() const {
    std::lock_guard guard(lock_);
    return {rangeMin_, rangeMax_};
  }
  std::vector<int> progressPositions() const {
    std::lock_guard guard(lock_);
    return positions_;
  }
  std::vector<MessageBoxCall> messageBoxes() const {
    std::lock_guard guard(lock_);
    return boxes_;
  }
  // Forgets the boxes shown so far (a test that runs several cases on one view).
  void clearMessageBoxes() {
    std::lock_guard guard(lock_);
    // Queued answers and the "message box" lines in the log stay, so leftover answers carry over
    // to the next case.
    boxes_.clear();
  }
  std::vector<std::string> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  // The caller must already hold lock_; locking here again would deadlock.
  void log(std::string entry) { calls_.push_back(std::move(entry)); }

  // Mutable so that the const getters can lock it.
  mutable std::mutex lock_;
  std::map<int, std::u16string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, bool> visible_;
  std::map<int, bool> checked_;
  std::u16string title_;
  int rangeMin_ = 0;
  int rangeMax_ = 0;
  std::vector<int> positions_;
  std::deque<kr::ui::MessageAnswer> answers_;
  std::vector<MessageBoxCall> boxes_;
  std::vector<std::string> calls_;
};

}  // namespace kr::test

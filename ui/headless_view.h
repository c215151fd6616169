// A main window without a screen: it keeps the texts of its controls and answers every message
// box with its first button. Command-line runs and benchmarks derive from it and override only
// what they show.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ui/main_view.h"

namespace kr::ui {

class HeadlessView : public MainView {
 public:
  void setText(int control, std::u16string_view text) override {
    std::lock_guard<std::mutex> hold(lock_);
    texts_[control] = std::u16string(text);
  }
  std::u16string text(int control) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = texts_.find(control);
    return found != texts_.end() ? found->second : std::u16string();
  }
  void setEnabled(int, bool) override {}
  void setChecked(int control, bool checked) override {
    std::lock_guard<std::mutex> hold(lock_);
    checked_[control] = checked;
  }
  bool isChecked(int control) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = checked_.find(control);
    return found != checked_.end() && found->second;
  }
  void setVisible(int, bool) override {}
  void setTitle(std::u16string_view) override {}
  void setProgressRange(int, int) override {}
  void setProgressPosition(int) override {}
  void post(std::function<void()> task) override { task(); }
  void startTimer(int, int) override {}
  void stopTimer(int) override {}
  MessageAnswer messageBox(std::u16string_view, std::u16string_view, MessageIcon,
                           MessageButtons buttons) override {
    return buttons == MessageButtons::kYesNo || buttons == MessageButtons::kYesNoCancel ? MessageAnswer::kYes
                                                                                        : MessageAnswer::kOk;
  }

 private:
  std::mutex lock_;  // workers set texts from their own threads
  std::map<int, std::u16string> texts_;
  std::map<int, bool> checked_;
};

}  // namespace kr::ui

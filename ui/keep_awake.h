// The computer stays awake while an update run writes: a sleep inhibitor taken for the run's
// span. Without the system's power manager the run goes on and the log says so.
#pragma once

#include <memory>

namespace kr::platform {
class SleepInhibitor;
}

namespace kr::ui {

class KeepAwake {
 public:
  KeepAwake();
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  bool holding() const { return inhibitor_ != nullptr; }

 private:
  std::unique_ptr<platform::SleepInhibitor> inhibitor_;
};

}  // namespace kr::ui

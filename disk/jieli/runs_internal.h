// Pieces shared by the JieLi run files; runs.h is the module's header.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/timer.h"

struct MachineDisk;
struct UpdateProgress;

namespace kr::jieli {

// Advances the run's progress every `periodMs` by a hundredth of `share` bytes while it lives.
// The timer thread and the run's own thread both move the progress only through this object, so
// the two never step it at once; a tick that finds the run's thread stepping is skipped.
class ProgressTimer {
 public:
  ProgressTimer(UpdateProgress* progress, std::uint32_t periodMs, std::uint32_t share);
  ~ProgressTimer();
  ProgressTimer(const ProgressTimer&) = delete;
  ProgressTimer& operator=(const ProgressTimer&) = delete;

  // Cancels the timer; no tick runs after this returns.
  void stop();
  // Runs `step` (which may step the progress) with the ticks held off.
  template <typename Step>
  auto withProgress(Step step) {
    std::lock_guard hold(state_->lock);
    return step();
  }

  // What a tick needs; shared with the timer's callback, which may still be on its way when the
  // timer is cancelled.
  struct State {
    UpdateProgress* progress = nullptr;
    std::uint32_t step = 0;
    std::mutex lock;
    bool stopped = false;
  };

 private:
  std::shared_ptr<State> state_;
  KR_TimerId timer_ = 0;
};

// Sends the download-mode command and waits for the device to leave; the progress moves through
// `timer` when given.
bool enterDownloadMode(MachineDisk& session, ProgressTimer* timer);
// Waits, in as many rounds as the wait for leaving, for a device that was flashed in its download
// mode to be back at its root. True once it is there.
bool awaitReturn(const MachineDisk& session);

}  // namespace kr::jieli

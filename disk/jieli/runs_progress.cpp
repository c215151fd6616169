#include <map>

#include "device/progress.h"
#include "disk/jieli/runs_internal.h"

namespace kr::jieli {
namespace {

// The states of the running timers by timer: a tick finds its state here, never through a
// pointer that its timer's owner may have freed.
std::mutex gTimersLock;
std::map<KR_TimerId, std::shared_ptr<ProgressTimer::State>> gTimers;

void tick(KR_TimerId timer, void* /*unused*/) {
  std::shared_ptr<ProgressTimer::State> state;
  {
    std::lock_guard hold(gTimersLock);
    const auto found = gTimers.find(timer);
    if (found == gTimers.end()) return;
    state = found->second;
  }
  std::unique_lock hold(state->lock, std::try_to_lock);
  if (!hold.owns_lock() || state->stopped) return;
  UpdateProgress* progress = state->progress;
  KR_Progress_step(progress, progress->position + state->step);
}

}  // namespace

ProgressTimer::ProgressTimer(UpdateProgress* progress, std::uint32_t periodMs, std::uint32_t share)
    : state_(std::make_shared<State>()) {
  state_->progress = progress;
  state_->step = share / 100;
  if (progress == nullptr) return;
  std::lock_guard hold(gTimersLock);
  timer_ = KR_Timer_add(0, periodMs, &tick, nullptr);
  if (timer_ != 0) gTimers[timer_] = state_;
}

ProgressTimer::~ProgressTimer() {
  stop();
}

void ProgressTimer::stop() {
  {
    std::lock_guard hold(state_->lock);
    state_->stopped = true;
  }
  if (timer_ == 0) return;
  KR_Timer_cancel(timer_);
  std::lock_guard hold(gTimersLock);
  gTimers.erase(timer_);
  timer_ = 0;
}

}  // namespace kr::jieli

#include "ui/single_run_thread.h"

#include <utility>

#include "foundation/thread.h"

namespace kr::ui {
namespace {

constexpr int kThreadLeftToOwner = 1;  // the record is released by wait(), not by the thread

}  // namespace

SingleRunThread::~SingleRunThread() {
  wait();
}

bool SingleRunThread::start(std::function<void()> job, std::function<void()> finished) {
  {
    // Never waits for a job under way: its boxes may need the caller's (the window's) thread.
    std::lock_guard hold(lock_);
    if (running_) return false;
  }
  wait();  // releases the thread of an ended job
  std::lock_guard hold(lock_);
  job_ = std::move(job);
  finished_ = std::move(finished);
  running_ = true;
  thread_ = KR_Thread_start(body, this);
  if (thread_ != nullptr) return true;
  running_ = false;
  job_ = nullptr;
  finished_ = nullptr;
  return false;
}

bool SingleRunThread::running() const {
  std::lock_guard hold(lock_);
  return running_;
}

void SingleRunThread::wait() {
  WorkerThread* thread = nullptr;
  {
    std::lock_guard hold(lock_);
    std::swap(thread, thread_);
  }
  if (thread == nullptr) return;
  {
    std::unique_lock hold(lock_);
    ended_.wait(hold, [this] { return !running_; });
  }
  KR_Thread_stop(thread, 1);
}

int SingleRunThread::body(WorkerThread* /*thread*/, void* self) {
  auto* run = static_cast<SingleRunThread*>(self);
  std::function<void()> job;
  {
    std::lock_guard hold(run->lock_);
    std::swap(job, run->job_);
  }
  if (job) job();
  std::function<void()> finished;
  {
    std::lock_guard hold(run->lock_);
    run->running_ = false;
    std::swap(finished, run->finished_);
  }
  run->ended_.notify_all();
  if (finished) finished();
  return kThreadLeftToOwner;
}

}  // namespace kr::ui

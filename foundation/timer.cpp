#include "foundation/timer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "foundation/heap_record.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "foundation/timer_schedule.h"
#include "platform/clock.h"

namespace kr {

bool TimerSchedule::erase(Tick due, Id id) {
  auto [first, last] = byDue_.equal_range(due);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      byDue_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<TimerSchedule::Tick> TimerSchedule::firstDue() const {
  if (byDue_.empty()) return std::nullopt;
  return byDue_.begin()->first;
}

std::optional<TimerSchedule::Id> TimerSchedule::takeDue(Tick now) {
  if (byDue_.empty() || byDue_.begin()->first > now) return std::nullopt;
  const Id id = byDue_.begin()->second;
  byDue_.erase(byDue_.begin());
  return id;
}

}  // namespace kr

namespace {

constexpr unsigned kInitialWorkers = 10;
constexpr unsigned kMaxIdle = 10;
constexpr unsigned kMaxThreads = 500;
constexpr std::size_t kMaxQueued = 5000;
constexpr int kWorkerPriority = 0;

struct Job {
  void (*run)(void* argument);
  void* argument;
};

// Runs jobs first in, first out on worker threads. Workers are started on demand up to
// kMaxThreads busy ones; a worker that finds no job ends when more than kMaxIdle others remain.
class WorkerPool {
 public:
  bool startWorkers(unsigned count) {
    std::lock_guard guard(mutex_);
    for (unsigned i = 0; i < count; ++i) {
      if (!startWorkerLocked()) return false;
    }
    return true;
  }

  // False when the queue is full and the job was not taken.
  bool submit(Job job) {
    std::lock_guard guard(mutex_);
    if (queue_.size() > kMaxQueued) return false;
    queue_.push_back(job);
    // Idle workers that have been woken but not yet taken a job are already spoken for, so a
    // worker is added whenever the waiting jobs outnumber the idle workers.
    if (queue_.size() > idle_ && busy_ < kMaxThreads) startWorkerLocked();
    jobAdded_.notify_one();
    return true;
  }

 private:
  bool startWorkerLocked() {
    ++busy_;
    if (KR_Thread_start(&WorkerPool::workerMain, this) == nullptr) {
      --busy_;
      return false;
    }
    return true;
  }

  static int workerMain(WorkerThread*, void* argument) {
    // A worker serves every timer: it keeps no route of the thread that happened to start it.
    const kr::log::RouteScope lines(nullptr);
    static_cast<WorkerPool*>(argument)->work();
    return KR_THREAD_RELEASE;
  }

  void work() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KR_Thread_setPriority(kWorkerPriority);
    std::unique_lock guard(mutex_);
    for (;;) {
      if (!queue_.empty()) {
        const Job job = queue_.front();
        queue_.pop_front();
        guard.unlock();
        job.run(job.argument);
        guard.lock();
        continue;
      }
      --busy_;
      ++idle_;
      if (busy_ + idle_ - 1 > kMaxIdle) {
        --idle_;
        return;
      }
      jobAdded_.wait(guard);
      --idle_;
      ++busy_;
    }
  }

  std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::deque<Job> queue_;
  unsigned busy_ = 0;
  unsigned idle_ = 0;
};

struct TimerRecord {
  KR_TimerId id;
  bool oneShot;
  std::uint32_t periodMs;
  std::uint64_t dueTick;
  KR_TimerCallback callback;
  void* data;
  std::shared_ptr<kr::log::Route> route;  // of the thread that added the timer
  bool waiting = false;                   // in the schedule (else handed to the pool or running)
  bool cancelled = false;
  bool running = false;  // the callback is under way on `runner`
  std::thread::id runner{};
};

// Lock order: the service lock, then the pool lock. A job takes the service lock only while
// its callback is not running.
class TimerService {
 public:
  bool start() {
    if (!pool_.startWorkers(kInitialWorkers)) return false;
    return KR_Thread_start(&TimerService::threadMain, this) != nullptr;
  }

  KR_TimerId add(bool oneShot, std::uint32_t periodMs, KR_TimerCallback callback, void* data) {
    std::lock_guard guard(mutex_);
    TimerRecord* timer = kr::newRecord<TimerRecord>(TimerRecord{nextId_, oneShot, periodMs,
                                                                kr::platform::tickMilliseconds() + periodMs,
                                                                callback, data, kr::log::currentRoute()});
    if (timer == nullptr) return 0;
    try {
      timers_.emplace(timer->id, timer);
    } catch (...) {
      kr::freeRecord(timer);
      return 0;
    }
    ++nextId_;
    scheduleLocked(timer);
    return timer->id;
  }

  void cancel(KR_TimerId id, bool waitForRun) {
    std::unique_lock guard(mutex_);
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    TimerRecord* timer = found->second;
    if (timer->waiting) {
      schedule_.erase(timer->dueTick, id);
      releaseLocked(timer);
      return;
    }
    timer->cancelled = true;  // the job releases it once its run is over
    if (!waitForRun || (timer->running && timer->runner == std::this_thread::get_id())) return;
    // The record is released when the run is over (or when the job finds it cancelled before
    // running it), so its absence is the sign to wait for.
    runEnded_.wait(guard, [&] { return timers_.find(id) == timers_.end(); });
  }

 private:
  struct RunRequest {
    TimerService* service;
    TimerRecord* timer;
  };

  void scheduleLocked(TimerRecord* timer) {
    schedule_.insert(timer->dueTick, timer->id);
    timer->waiting = true;
    scheduleChanged_.notify_one();
  }

  void releaseLocked(TimerRecord* timer) {
    timers_.erase(timer->id);
    kr::freeRecord(timer);
    runEnded_.notify_all();
  }

  static int threadMain(WorkerThread*, void* argument) {
    const kr::log::RouteScope lines(nullptr);
    static_cast<TimerService*>(argument)->dispatchForever();
    return KR_THREAD_RELEASE;
  }

  void dispatchForever() {
    std::unique_lock guard(mutex_);
    for (;;) {
      const std::optional<std::uint64_t> due = schedule_.firstDue();
      if (!due) {
        scheduleChanged_.wait(guard);
        continue;
      }
      const std::uint64_t now = kr::platform::tickMilliseconds();
      if (now < *due) {
        scheduleChanged_.wait_for(guard, std::chrono::milliseconds(*due - now));
        continue;
      }
      TimerRecord* timer = timers_.at(*schedule_.takeDue(now));
      timer->waiting = false;
      RunRequest* request = kr::newRecord<RunRequest>(RunRequest{this, timer});
      if (request == nullptr || !pool_.submit(Job{&TimerService::runJob, request})) {
        // The pool is overloaded: this timer is dropped rather than queued without bound.
        kr::freeRecord(request);
        releaseLocked(timer);
      }
    }
  }

  static void runJob(void* argument) {
    auto* request = static_cast<RunRequest*>(argument);
    request->service->run(request->timer);
    kr::freeRecord(request);
  }

  void run(TimerRecord* timer) {
    std::unique_lock guard(mutex_);
    if (timer->cancelled) {
      releaseLocked(timer);
      return;
    }
    timer->running = true;
    timer->runner = std::this_thread::get_id();
    guard.unlock();
    {
      const kr::log::RouteScope lines(timer->route);
      timer->callback(timer->id, timer->data);
    }
    guard.lock();
    timer->running = false;
    if (timer->oneShot || timer->cancelled) {
      releaseLocked(timer);
      return;
    }
    timer->dueTick = kr::platform::tickMilliseconds() + timer->periodMs;
    scheduleLocked(timer);
  }

  std::mutex mutex_;
  std::condition_variable scheduleChanged_;
  std::condition_variable runEnded_;
  kr::TimerSchedule schedule_;
  std::unordered_map<KR_TimerId, TimerRecord*> timers_;
  KR_TimerId nextId_ = 1;
  WorkerPool pool_;
};

// The service lives until the process ends; its threads never stop, so it is never destroyed.
TimerService* theService = nullptr;
std::once_flag serviceOnce;

TimerService* service() {
  std::call_once(serviceOnce, [] {
    TimerService* created = kr::newRecord<TimerService>();
    if (created != nullptr && created->start()) theService = created;
  });
  return theService;
}

}  // namespace

int KR_Timer_init() {
  return service() != nullptr ? 1 : 0;
}

KR_TimerId KR_Timer_add(int oneShot, std::uint32_t periodMs, KR_TimerCallback callback, void* data) {
  if (periodMs == 0 || callback == nullptr) return 0;
  TimerService* s = service();
  if (s == nullptr) return 0;
  return s->add(oneShot != 0, periodMs, callback, data);
}

void KR_Timer_cancel(KR_TimerId timer) {
  if (timer == 0) return;
  if (TimerService* s = service()) s->cancel(timer, false);
}

void KR_Timer_cancelAndWait(KR_TimerId timer) {
  if (timer == 0) return;
  if (TimerService* s = service()) s->cancel(timer, true);
}

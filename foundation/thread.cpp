#include "foundation/thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/heap_record.h"
#include "foundation/log.h"
#include "platform/thread_priority.h"

namespace {

// The part of a worker that the running thread needs after its function has returned. It is
// shared so that an owner may release the record while the thread is still finishing.
struct ThreadShared {
  ThreadShared() : signal(KR_Sem_new()) {}
  ~ThreadShared() { KR_Sem_free(signal); }
  ThreadShared(const ThreadShared&) = delete;
  ThreadShared& operator=(const ThreadShared&) = delete;

  Semaphore* signal;
  std::mutex mutex;
  std::condition_variable endedChanged;
  bool ended = false;
  bool ownerReleased = false;  // KR_Thread_stop has run: the thread must not touch the record
};

}  // namespace

struct WorkerThread {
  std::thread thread;
  std::shared_ptr<ThreadShared> shared;
  KR_ThreadFunc function = nullptr;
  void* argument = nullptr;
};

namespace {

void finishThread(WorkerThread* record, const std::shared_ptr<ThreadShared>& shared, int result) {
  std::unique_lock guard(shared->mutex);
  if (result == KR_THREAD_RELEASE && !shared->ownerReleased) {
    shared->ownerReleased = true;
    record->thread.detach();
    kr::freeRecord(record);
  } else if (result == KR_THREAD_NOTIFY) {
    KR_Sem_post(shared->signal);
  }
  shared->ended = true;
  shared->endedChanged.notify_all();
}

}  // namespace

WorkerThread* KR_Thread_start(KR_ThreadFunc function, void* argument) {
  if (function == nullptr) return nullptr;
  WorkerThread* record = kr::newRecord<WorkerThread>();
  if (record == nullptr) return nullptr;
  try {
    record->shared = std::make_shared<ThreadShared>();
  } catch (...) {
    kr::freeRecord(record);
    return nullptr;
  }
  if (record->shared->signal == nullptr) {
    kr::freeRecord(record);
    return nullptr;
  }
  record->function = function;
  record->argument = argument;
  std::shared_ptr<ThreadShared> shared = record->shared;
  // The new thread's lines go where its starter's go.
  std::shared_ptr<kr::log::Route> route = kr::log::currentRoute();
  // The thread takes the shared lock before it may release the record, and the lock is held
  // here until the thread's handle has been stored in the record.
  std::unique_lock guard(shared->mutex);
  try {
    record->thread = std::thread([record, shared, function, argument, route = std::move(route)]() mutable {
      const kr::log::RouteScope lines(std::move(route));
      finishThread(record, shared, function(record, argument));
    });
  } catch (const std::system_error&) {
    guard.unlock();
    kr::freeRecord(record);
    return nullptr;
  }
  return record;
}

int KR_Thread_waitSignal(WorkerThread* thread, std::uint32_t milliseconds) {
  if (thread == nullptr) return 1;
  return KR_Sem_wait(thread->shared->signal, milliseconds);
}

void KR_Thread_stop(WorkerThread* thread, int wait) {
  if (thread == nullptr) return;
  std::shared_ptr<ThreadShared> shared = thread->shared;
  KR_Sem_post(shared->signal);
  std::unique_lock guard(shared->mutex);
  shared->ownerReleased = true;
  bool ended = shared->ended;
  // A thread that stops its own record cannot wait for its own end.
  if (thread->thread.get_id() == std::this_thread::get_id()) wait = 0;
  if (wait != 0 && !ended) {
    ended = shared->endedChanged.wait_for(guard, std::chrono::milliseconds(KR_THREAD_STOP_WAIT_MS),
                                          [&] { return shared->ended; });
  }
  guard.unlock();
  // Killing a thread in the middle of its work could leave locks held and records half
  // written, so one that does not end in time is detached instead.
  if (ended) {
    thread->thread.join();
  } else {
    thread->thread.detach();
  }
  kr::freeRecord(thread);
}

int KR_Thread_setPriority(int priority) {
  return kr::platform::setCurrentThreadPriority(priority) ? 1 : 0;
}

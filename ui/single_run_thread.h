// One job at a time on a worker thread of its own, for the window's buttons that start device
// work (the update run, the configuration run): starting while a job is under way is refused,
// and the owner can wait for the end. The thread of an ended job is released at the next start
// or wait.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

struct WorkerThread;

namespace kr::ui {

class SingleRunThread {
 public:
  SingleRunThread() = default;
  ~SingleRunThread();  // waits for a job under way
  SingleRunThread(const SingleRunThread&) = delete;
  SingleRunThread& operator=(const SingleRunThread&) = delete;

  // Runs `job`, then `finished` (when given), on a new worker thread; `running()` is false again
  // before `finished` starts. False when a job is under way or no thread could be started.
  bool start(std::function<void()> job, std::function<void()> finished = {});
  bool running() const;
  // Blocks until a job under way has ended. Never call it from the job.
  void wait();

 private:
  static int body(WorkerThread* thread, void* self);

  mutable std::mutex lock_;
  std::condition_variable ended_;
  WorkerThread* thread_ = nullptr;
  bool running_ = false;
  std::function<void()> job_;
  std::function<void()> finished_;
};

}  // namespace kr::ui

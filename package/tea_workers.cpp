/*
 * Spreads TEA deciphering over threads through one queue of byte ranges. decipher cuts a buffer
 * into pieces and queues them, the threads decipher them in place, and wait blocks until none is
 * unfinished. The mutex guards the queue, the count and the ending flag, but is released while
 * bytes are deciphered.
 */
#include "package/tea_workers.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform/processors.h"

namespace kr::package {
namespace {

// Beyond this many, more deciphering threads only wait on the reader.
constexpr unsigned kMostWorkersForOpen = 3;

}  // namespace

TeaWorkers::TeaWorkers(const TeaKey& key, unsigned workers) : key_(key) {
  try {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for (or none) still decipher everything.
  } catch (const std::bad_alloc&) {
  }
}

TeaWorkers::~TeaWorkers() {
  wait();
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool TeaWorkers::queue(Range range) {
  try {
    const std::lock_guard lock(mutex_);
    // Pushed before counting: if this throws, the count is unchanged and wait cannot hang.
    ranges_.push_back(range);
    ++unfinished_;
  } catch (const std::bad_alloc&) {
    return false;
  }
  queued_.notify_one();
  return true;
}

void TeaWorkers::decipher(std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return;
  if (threads_.empty()) {
    teaDecipherBuffer(bytes, key_, length);
    return;
  }
  while (length > 0) {
    // 600 KiB becomes pieces of 256, 256 and 88 KiB, so only the last can hold a partial block.
    const std::size_t piece = std::min(length, kPieceBytes);
    if (!queue({bytes, piece})) teaDecipherBuffer(bytes, key_, piece);
    bytes += piece;
    length -= piece;
  }
}

void TeaWorkers::wait() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return unfinished_ == 0; });
}

void TeaWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || !ranges_.empty(); });
    // An ending thread leaves only once the queue is empty.
    if (ranges_.empty()) return;
    const Range range = ranges_.front();
    ranges_.pop_front();
    lock.unlock();
    teaDecipherBuffer(range.bytes, key_, range.length);
    lock.lock();
    // Counted down after the work, so wait also covers ranges already taken.
    if (--unfinished_ == 0) finished_.notify_all();
  }
}

unsigned teaWorkersForOpen() {
  const unsigned processors = kr::platform::usableProcessors();
  return std::min(processors > 1 ? processors - 1 : 0u, kMostWorkersForOpen);
}

}  // namespace kr::package

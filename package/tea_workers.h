// TEA deciphering on worker threads beside the thread that reads a package. The blocks of a
// section are independent, so a section read piece by piece is deciphered while its next piece
// is still being read, and a large buffer is shared out over several processors. The result is
// byte for byte that of teaDecipherBuffer over each whole buffer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "package/cipher.h"

namespace kr::package {

class TeaWorkers {
 public:
  // Ranges are handed out in pieces of at most this many bytes (a whole number of blocks).
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  // Starts up to `workers` threads; with none (or when no thread can be started) every range
  // is deciphered at once on the calling thread.
  TeaWorkers(const TeaKey& key, unsigned workers);
  // Waits for every range handed over, then ends the threads.
  ~TeaWorkers();
  TeaWorkers(const TeaWorkers&) = delete;
  TeaWorkers& operator=(const TeaWorkers&) = delete;

  // Deciphers `length` bytes as teaDecipherBuffer does, now or later on a worker: the bytes must
  // stay where they are, untouched, until wait() returns. A range whose length is not a whole
  // number of blocks ends its buffer: its last partial block is deciphered as a padded one.
  void decipher(std::uint8_t* bytes, std::size_t length);
  // Returns once every range handed over so far is deciphered.
  void wait();
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Range {
    std::uint8_t* bytes;
    std::size_t length;
  };
  void work();
  bool queue(Range range);

  TeaKey key_;
  std::mutex mutex_;
  std::condition_variable queued_;    // a range came, or the threads are to end
  std::condition_variable finished_;  // no range is left queued or in work
  std::deque<Range> ranges_;
  std::size_t unfinished_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// The workers a package open starts beside its reading thread: the processors the process may
// use, less the reader's, and no more than keeps pace with a file read from memory.
unsigned teaWorkersForOpen();

}  // namespace kr::package

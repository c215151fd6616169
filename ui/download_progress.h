// Progress of the downloads of a run: the counters that the transfer writes, the one-second tick
// on the timer service that measures speed and time left from them, the unpacking of a zipped
// package, and the events all three report. The captions of group box 102 are made from those
// events (ui/progress_captions.h); the window's adapter and the command line both show them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/timer.h"
#include "ui/progress_captions.h"
#include "ui/update_events.h"

namespace kr::ui {

// How often a running download measures its speed.
inline constexpr std::uint32_t kDownloadTickMs = 1000;

struct DownloadSnapshot {
  int permyriad;  // 0..10000
  std::int64_t total;
  std::int64_t received;
};

// True when the text after the last "." of a URL (the whole URL without one) is "rar", "zip" or
// "7z" in any case: the download is an archive holding the package.
bool namesArchive(std::string_view url);

// The meter of one download at a time. The transfer's thread writes the counters; the tick reads
// them on a timer thread. Events go to `events` (none when null); while `*stopped` is set, a
// transfer ends at its next report (the program stops them when its window closes).
class DownloadMeter {
 public:
  explicit DownloadMeter(UpdateEvents* events = nullptr, const std::atomic<bool>* stopped = nullptr);
  ~DownloadMeter();  // stops a tick still running
  DownloadMeter(const DownloadMeter&) = delete;
  DownloadMeter& operator=(const DownloadMeter&) = delete;

  // A download starts: counters at 0, a new bar of 10000, the tick running.
  void start();
  // The download is over: the tick stops, after a tick under way has ended.
  void stop();
  // The transfer's report: stores the values and moves the bar; false while downloads are stopped.
  bool report(int permyriad, std::int64_t received, std::int64_t total);
  // The tick's work: speed and time left since the last tick.
  void tick();
  // The zipped package's extraction (see KR_Ui_unzipProgress).
  int unzip(int phase, const void* value);

  DownloadSnapshot counters() const;
  bool ticking() const;
  int ticksStarted() const { return ticksStarted_.load(); }

 private:
  void send(ProgressEvent event) const;
  std::uint64_t elapsedSeconds() const;

  UpdateEvents* events_;
  const std::atomic<bool>* stopped_;
  std::atomic<int> permyriad_{0};
  std::atomic<std::int64_t> total_{0};
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> receivedAtTick_{0};
  std::atomic<std::uint64_t> startTick_{0};
  // The bar counts in int: an entry beyond that range is shown in units of 2^shift bytes.
  std::atomic<int> unzipShift_{0};
  std::atomic<std::uint64_t> unzipSize_{0};
  std::atomic<int> ticksStarted_{0};
  mutable std::mutex tickLock_;
  KR_TimerId tick_ = 0;
};

}  // namespace kr::ui

// The transfer's progress callback (user value: the DownloadMeter): 0 lets the transfer go on,
// -1 ends it while downloads are stopped. Without a meter it does nothing and returns 0.
int KR_Ui_downloadProgress(void* meter, int permyriad, std::int64_t received, std::int64_t total);
// The zip extraction's callback for a zipped package (user value: the DownloadMeter, or null for
// the name test alone). Phase 0: value is an entry name (UTF-16, zero-terminated); 1 accepts it
// when its extension is "dkr" in any case. Phase 1: value points to the entry's size, phase 2 to
// the bytes extracted so far (both std::uint64_t). Phases 1 and 2 start and move the bar and
// return 0.
int KR_Ui_unzipProgress(int phase, const void* value, void* meter);

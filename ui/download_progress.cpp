#include "ui/download_progress.h"

#include <algorithm>
#include <climits>

#include "platform/clock.h"

namespace kr::ui {
namespace {

constexpr int kDownloadRange = 10000;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes no end for b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

bool isPackageEntry(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  const std::u16string_view extension = dot == std::u16string_view::npos ? name : name.substr(dot + 1);
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  return extension.size() == 3 && lower(extension[0]) == u'd' && lower(extension[1]) == u'k' &&
         lower(extension[2]) == u'r';
}

ProgressEvent barEvent(ProgressPhase phase, ProgressKind kind, int value, int range, std::int64_t done = 0,
                       std::int64_t total = 0) {
  ProgressEvent event;
  event.phase = phase;
  event.kind = kind;
  event.value = value;
  event.range = range;
  event.bytesDone = done;
  event.bytesTotal = total;
  return event;
}

void tickOf(KR_TimerId /*timer*/, void* meter) {
  static_cast<DownloadMeter*>(meter)->tick();
}

}  // namespace

bool namesArchive(std::string_view url) {
  const std::size_t dot = url.rfind('.');
  // Without a dot the whole text is compared, so "zip" alone counts as an archive.
  const std::string_view extension = dot == std::string_view::npos ? url : url.substr(dot + 1);
  return equalsIgnoringCase(extension, "rar") || equalsIgnoringCase(extension, "zip") ||
         equalsIgnoringCase(extension, "7z");
}

DownloadMeter::DownloadMeter(UpdateEvents* events, const std::atomic<bool>* stopped)
    : events_(events), stopped_(stopped) {}

DownloadMeter::~DownloadMeter() {
  stop();
}

void DownloadMeter::start() {
  stop();
  permyriad_ = 0;
  total_ = 0;
  received_ = 0;
  receivedAtTick_ = 0;
  startTick_ = platform::tickMilliseconds();
  send(barEvent(ProgressPhase::kDownloading, ProgressKind::kStarted, 0, kDownloadRange));
  const KR_TimerId tick = KR_Timer_add(0, kDownloadTickMs, tickOf, this);
  std::lock_guard hold(tickLock_);
  tick_ = tick;
  if (tick != 0) ++ticksStarted_;
}

void DownloadMeter::stop() {
  KR_TimerId tick = 0;
  {
    std::lock_guard hold(tickLock_);
    std::swap(tick, tick_);
  }
  KR_Timer_cancelAndWait(tick);
}

bool DownloadMeter::ticking() const {
  std::lock_guard hold(tickLock_);
  return tick_ != 0;
}

bool DownloadMeter::report(int permyriad, std::int64_t received, std::int64_t total) {
  if (stopped_ != nullptr && stopped_->load()) return false;
  total_ = total;
  permyriad_ = permyriad;
  received_ = received;
  send(barEvent(ProgressPhase::kDownloading, ProgressKind::kMoved, permyriad, kDownloadRange, received,
                total));
  return true;
}

void DownloadMeter::tick() {
  const std::int64_t received = received_.load();
  const std::int64_t delta = received - receivedAtTick_.exchange(received);
  const std::int64_t total = total_.load();
  const std::int64_t remaining = std::max<std::int64_t>(total - received, 0);
  ProgressEvent measure = barEvent(ProgressPhase::kDownloading, ProgressKind::kMeasured, permyriad_.load(),
                                   kDownloadRange, received, total);
  measure.bytesPerSecond = delta;
  if (delta > 0) measure.secondsLeft = remaining / delta + 1;
  send(std::move(measure));
}

int DownloadMeter::unzip(int phase, const void* value) {
  if (value == nullptr) return 0;
  if (phase == 0) return isPackageEntry(static_cast<const char16_t*>(value)) ? 1 : 0;
  const std::uint64_t bytes = *static_cast<const std::uint64_t*>(value);
  if (phase == 1) {
    int shift = 0;
    while ((bytes >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
    unzipShift_ = shift;
    unzipSize_ = bytes;
    startTick_ = platform::tickMilliseconds();
    send(barEvent(ProgressPhase::kUnpacking, ProgressKind::kStarted, 0, static_cast<int>(bytes >> shift), 0,
                  static_cast<std::int64_t>(bytes)));
  } else if (phase == 2) {
    const std::uint64_t size = unzipSize_.load();
    const int shift = unzipShift_.load();
    send(barEvent(ProgressPhase::kUnpacking, ProgressKind::kMoved,
                  static_cast<int>(std::min<std::uint64_t>(bytes >> shift, INT_MAX)),
                  static_cast<int>(size >> shift), static_cast<std::int64_t>(bytes),
                  static_cast<std::int64_t>(size)));
  }
  return 0;
}

DownloadSnapshot DownloadMeter::counters() const {
  return DownloadSnapshot{permyriad_.load(), total_.load(), received_.load()};
}

std::uint64_t DownloadMeter::elapsedSeconds() const {
  const std::uint64_t now = platform::tickMilliseconds();
  const std::uint64_t start = startTick_.load();
  return now >= start ? (now - start) / 1000 : 0;
}

void DownloadMeter::send(ProgressEvent event) const {
  if (events_ == nullptr) return;
  event.elapsedSeconds = elapsedSeconds();
  events_->onProgress(event);
}

}  // namespace kr::ui

int KR_Ui_downloadProgress(void* meter, int permyriad, std::int64_t received, std::int64_t total) {
  if (meter == nullptr) return 0;
  return static_cast<kr::ui::DownloadMeter*>(meter)->report(permyriad, received, total) ? 0 : -1;
}

int KR_Ui_unzipProgress(int phase, const void* value, void* meter) {
  if (meter != nullptr) return static_cast<kr::ui::DownloadMeter*>(meter)->unzip(phase, value);
  return phase == 0 && value != nullptr && kr::ui::isPackageEntry(static_cast<const char16_t*>(value)) ? 1
                                                                                                       : 0;
}

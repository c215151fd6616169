/*
 * Turns transfer and unzip callbacks into progress bar positions, and the window's timer tick into
 * a caption with speed and time left. KR_Ui_downloadProgress stores the latest figures in atomics,
 * and KR_Ui_downloadTick compares them with those of the tick before. The counters must be reset
 * before each download, or the first speed would be measured against the previous one.
 */
#include "ui/download_progress.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>

#include "ui/main_view.h"
#include "ui/ui_state.h"

namespace kr::ui {
namespace {

// Written by the download's thread, read by the window thread's tick.
std::atomic<int> g_permyriad{0};
std::atomic<std::int64_t> g_total{0};
std::atomic<std::int64_t> g_received{0};
// The received count at the previous tick, from which the tick derives the speed.
std::atomic<std::int64_t> g_receivedAtTick{0};
// The progress bar counts in int: an entry beyond that range is shown in units of 2^shift bytes.
std::atomic<int> g_unzipShift{0};
// Not touched by resetDownloadCounters: a stop also holds for later downloads until
// setDownloadsStopped(false).
std::atomic<bool> g_stopped{false};

// Appends printf output made of ASCII characters only.
template <typename... Args>
void appendFormatted(std::u16string& text, const char* pattern, Args... args) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
  // snprintf returns the length it wanted, not what it wrote: 80 is cut to the 63 characters in
  // the buffer, and an error appends nothing.
  const std::size_t length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof buffer - 1);
  text.append(buffer, buffer + length);
}

void appendCount(std::u16string& text, std::int64_t count, std::u16string_view unit) {
  appendFormatted(text, "%lld", static_cast<long long>(count));
  text.append(unit);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes no end for b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

}  // namespace

void resetDownloadCounters() {
  g_permyriad = 0;
  g_total = 0;
  g_received = 0;
  g_receivedAtTick = 0;
}

// Three separate loads, so the values may stem from different progress calls.
DownloadSnapshot downloadCounters() {
  return DownloadSnapshot{g_permyriad.load(), g_total.load(), g_received.load()};
}

std::u16string downloadCaption(int permyriad, std::int64_t bytesPerSecond, std::int64_t secondsLeft) {
  std::u16string caption = u"下載進度";
  caption += u"：";
  // 1234 reads "12.34%" and 5 reads "00.05%".
  appendFormatted(caption, "%02d.%02d%% ", permyriad / 100, permyriad % 100);
  caption += u"速度";
  appendFormatted(caption, "%.02fKb/s  ", static_cast<double>(bytesPerSecond) / 1024.0);
  if (secondsLeft != 0) {
    caption += u"剩餘時間";
    // 3605 seconds give 1 hour and 5 seconds: zero hours or minutes are left out, seconds are not.
    const std::int64_t hours = secondsLeft / 3600;
    if (hours != 0) appendCount(caption, hours, u"小時");
    const std::int64_t minutes = (secondsLeft - hours * 3600) / 60;
    if (minutes != 0) appendCount(caption, minutes, u"分鐘");
    appendCount(caption, secondsLeft - hours * 3600 - minutes * 60, u"秒");
  }
  return caption;
}

bool namesArchive(std::string_view url) {
  const std::size_t dot = url.rfind('.');
  // Without a dot the whole text is compared, so "zip" alone counts as an archive.
  const std::string_view extension = dot == std::string_view::npos ? url : url.substr(dot + 1);
  return equalsIgnoringCase(extension, "rar") || equalsIgnoringCase(extension, "zip") ||
         equalsIgnoringCase(extension, "7z");
}

void setDownloadsStopped(bool stopped) {
  g_stopped = stopped;
}

}  // namespace kr::ui

int KR_Ui_downloadProgress(void*, int permyriad, std::int64_t received, std::int64_t total) {
  if (kr::ui::g_stopped.load()) return -1;
  kr::ui::g_total = total;
  kr::ui::g_permyriad = permyriad;
  kr::ui::g_received = received;
  if (auto* view = kr::ui::uiState().view()) view->setProgressPosition(permyriad);
  return 0;
}

void KR_Ui_downloadTick() {
  using namespace kr::ui;
  const std::int64_t received = g_received.load();
  // The difference is a speed per second only because the tick comes once a second.
  const std::int64_t delta = received - g_receivedAtTick.exchange(received);
  const std::int64_t remaining = std::max<std::int64_t>(g_total.load() - received, 0);
  // With 7000 bytes left at 2000 a second this gives 4. The added 1 keeps a moving download from
  // reaching 0, which hides the time; a stalled one gets 0 and avoids the division.
  const std::int64_t secondsLeft = delta <= 0 ? 0 : remaining / delta + 1;
  if (auto* view = uiState().view())
    view->setText(kProgressGroup, downloadCaption(g_permyriad.load(), delta, secondsLeft));
}

int KR_Ui_unzipProgress(int phase, const void* value, void*) {
  using namespace kr::ui;
  if (value == nullptr) return 0;
  // In phase 0 the value is an entry's name and 1 accepts it, in any letter case; in phases 1 and
  // 2 it points to a 64-bit byte count.
  if (phase == 0) {
    const std::u16string_view name(static_cast<const char16_t*>(value));
    const std::size_t dot = name.rfind(u'.');
    const std::u16string_view extension = dot == std::u16string_view::npos ? name : name.substr(dot + 1);
    const auto lower = [](char16_t c) {
      return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return extension.size() == 3 && lower(extension[0]) == u'd' && lower(extension[1]) == u'k' &&
                   lower(extension[2]) == u'r'
               ? 1
               : 0;
  }
  auto* view = uiState().view();
  const std::uint64_t bytes = *static_cast<const std::uint64_t*>(value);
  if (phase == 1) {
    // 5,000,000,000 bytes need a shift of 2, giving a range of 1,250,000,000.
    int shift = 0;
    while ((bytes >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
    g_unzipShift = shift;
    if (view != nullptr) {
      view->setProgressRange(0, static_cast<int>(bytes >> shift));
      view->setProgressPosition(0);
    }
  } else if (phase == 2 && view != nullptr) {
    // Uses the shift stored in phase 1, so position and range share one unit.
    view->setProgressPosition(
        static_cast<int>(std::min<std::uint64_t>(bytes >> g_unzipShift.load(), INT_MAX)));
  }
  return 0;
}

// Progress of a running download: the counters the transfer writes and the window's one-second
// tick reads, and the caption of group box 102 made from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::ui {

struct DownloadSnapshot {
  int permyriad;  // 0..10000
  std::int64_t total;
  std::int64_t received;
};

// Zeroes the counters before a download starts.
void resetDownloadCounters();
DownloadSnapshot downloadCounters();

// "下載進度：12.34% 速度1.50Kb/s  剩餘時間1小時2分鐘3秒" and its shorter forms: bytesPerSecond is the
// tick's delta; the remaining time appears only when secondsLeft is not 0, hours and minutes only
// when not 0.
std::u16string downloadCaption(int permyriad, std::int64_t bytesPerSecond, std::int64_t secondsLeft);

// True when the text after the last "." of a URL (the whole URL without one) is "rar", "zip" or
// "7z" in any case: the download is an archive holding the package.
bool namesArchive(std::string_view url);

// While stopped, a running download ends at its next progress report (as a failed transfer); the
// program stops them when its window closes.
void setDownloadsStopped(bool stopped);

}  // namespace kr::ui

// The transfer's progress callback: stores the values, moves the progress bar and returns 0 (-1
// while downloads are stopped, which ends the transfer).
int KR_Ui_downloadProgress(void* user, int permyriad, std::int64_t received, std::int64_t total);
// The download timer's handler on the window thread: speed and remaining time into group box 102.
void KR_Ui_downloadTick();
// The zip extraction's callback for a zipped package. Phase 0: value is an entry name (UTF-16,
// zero-terminated); 1 accepts it when its extension is "dkr" in any case. Phase 1: value points
// to the entry's size, phase 2 to the bytes extracted so far (both std::uint64_t). Phases 1 and
// 2 set the progress bar's range and position and return 0.
int KR_Ui_unzipProgress(int phase, const void* value, void* ignored);

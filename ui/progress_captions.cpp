#include "ui/progress_captions.h"

#include <algorithm>
#include <cstdio>

namespace kr::ui {
namespace {

// Appends printf output made of ASCII characters only.
template <typename... Args>
void appendFormatted(std::u16string& text, const char* pattern, Args... args) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
  const std::size_t length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof buffer - 1);
  text.append(buffer, buffer + length);
}

void appendCount(std::u16string& text, std::int64_t count, std::u16string_view unit) {
  appendFormatted(text, "%lld", static_cast<long long>(count));
  text.append(unit);
}

std::u16string number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string twoDigits(unsigned value) {
  std::u16string text = number(value);
  return value < 10 ? u"0" + text : text;
}

}  // namespace

std::u16string downloadCaption(int permyriad, std::int64_t bytesPerSecond, std::int64_t secondsLeft) {
  std::u16string caption = u"下載進度";
  caption += u"：";
  appendFormatted(caption, "%02d.%02d%% ", permyriad / 100, permyriad % 100);
  caption += u"速度";
  appendFormatted(caption, "%.02fKb/s  ", static_cast<double>(bytesPerSecond) / 1024.0);
  if (secondsLeft != 0) {
    caption += u"剩餘時間";
    const std::int64_t hours = secondsLeft / 3600;
    if (hours != 0) appendCount(caption, hours, u"小時");
    const std::int64_t minutes = (secondsLeft - hours * 3600) / 60;
    if (minutes != 0) appendCount(caption, minutes, u"分鐘");
    appendCount(caption, secondsLeft - hours * 3600 - minutes * 60, u"秒");
  }
  return caption;
}

std::u16string writeProgressCaption(std::u16string_view message, std::uint32_t value,
                                    std::uint64_t elapsedSeconds) {
  std::u16string caption = kUpdatingCaption;
  caption += u" ";
  caption += message;
  caption += u"已更新 " + number(value / 100) + u"." + twoDigits(value % 100) + u"%   時間 ";
  const std::uint64_t hours = elapsedSeconds / 3600;
  if (hours != 0) caption += number(static_cast<long long>(hours)) + u"小時";
  const std::uint64_t rest = elapsedSeconds - hours * 3600;
  if (rest / 60 != 0) caption += number(static_cast<long long>(rest / 60)) + u"分鐘";
  caption += number(static_cast<long long>(rest % 60)) + u"秒";
  return caption;
}

std::optional<std::u16string> progressCaption(const ProgressEvent& event) {
  switch (event.phase) {
    case ProgressPhase::kWriting:
      if (event.kind == ProgressKind::kBegun) return std::u16string(kUpdatingCaption);
      if (event.kind == ProgressKind::kMoved)
        return writeProgressCaption(event.stepMessage, static_cast<std::uint32_t>(std::max(event.value, 0)),
                                    event.elapsedSeconds);
      return std::nullopt;
    case ProgressPhase::kDownloading:
      if (event.kind != ProgressKind::kMeasured) return std::nullopt;
      return downloadCaption(event.value, event.bytesPerSecond.value_or(0), event.secondsLeft.value_or(0));
    case ProgressPhase::kUnpacking:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kr::ui

// The captions of group box 102 that the progress of a run makes: the download's percentage,
// speed and time left, the "正在更新" of the writes and their percentage and time. The window's
// adapter puts them into the group box; the command line prints them beside its bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/update_events.h"

namespace kr::ui {

inline constexpr char16_t kUpdatingCaption[] = u"正在更新";

// "下載進度：12.34% 速度1.50Kb/s  剩餘時間1小時2分鐘3秒" and its shorter forms: bytesPerSecond is the
// tick's delta; the remaining time appears only when secondsLeft is not 0, hours and minutes only
// when not 0.
std::u16string downloadCaption(int permyriad, std::int64_t bytesPerSecond, std::int64_t secondsLeft);

// The caption while writing: "正在更新", a blank, the writer's message, "已更新 12.34%   時間 2分鐘5秒";
// hours and minutes only when not 0.
std::u16string writeProgressCaption(std::u16string_view message, std::uint32_t value,
                                    std::uint64_t elapsedSeconds);

// The caption after the event, or none when the event leaves the caption as it is (a moving
// download or unpacking bar, a new bar).
std::optional<std::u16string> progressCaption(const ProgressEvent& event);

}  // namespace kr::ui

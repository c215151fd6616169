/*
 * Scales byte positions to progress values and passes them to the record's callback. A run calls
 * start, then step with growing positions, then finish; start clears the state that step uses to
 * thin out its reports.
 */
#include "device/progress.h"

#include "platform/clock.h"

namespace {

constexpr std::uint32_t kReportSpacing = 4096;

void report(UpdateProgress* record, int event, std::uint32_t value) {
  if (record->callback != nullptr)
    record->callback(record->callbackUser, record, event, value, record->startTick);
}

}  // namespace

void KR_Progress_start(UpdateProgress* record, std::uint32_t total) {
  if (record == nullptr) return;
  record->lastPosition = 0;
  record->position = 0;
  record->lastValue = 0;
  record->total = total;
  record->startTick = kr::platform::tickMilliseconds();
  report(record, KR_PROGRESS_EVENT_START, KR_PROGRESS_FULL);
}

void KR_Progress_step(UpdateProgress* record, std::uint32_t position) {
  if (record == nullptr || record->total == 0) return;
  record->position = position;
  // The end position is not reported here; finish sends the full value.
  if (position >= record->total) return;
  // The product needs 64 bits, as it passes 32 bits for positions above 429496. Position 5000 of
  // 1000000 gives 50.
  const auto value =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) * KR_PROGRESS_FULL / record->total);
  if (position <= record->lastPosition || position - record->lastPosition <= kReportSpacing) return;
  // Moves on even if the value turns out unchanged, so the next test waits for more than 4096
  // further bytes.
  record->lastPosition = position;
  if (value == record->lastValue) return;
  record->lastValue = value;
  report(record, KR_PROGRESS_EVENT_STEP, value);
}

void KR_Progress_finish(UpdateProgress* record) {
  if (record == nullptr) return;
  record->position = record->total;
  record->lastValue = KR_PROGRESS_FULL;
  report(record, KR_PROGRESS_EVENT_STEP, KR_PROGRESS_FULL);
}

// UpdateProgress: turns the byte position of an update run into a 0..10000 value for the
// window, at most once per 4096 bytes and only when the value changed.
#pragma once

#include <cstdint>

struct Machine;
struct UpdateProgress;

inline constexpr int KR_PROGRESS_EVENT_START = 0;  // value 10000
inline constexpr int KR_PROGRESS_EVENT_STEP = 1;   // value 0..10000
inline constexpr std::uint32_t KR_PROGRESS_FULL = 10000;
inline constexpr int KR_PROGRESS_MODE_RUN = 2;  // set by every writer when its run starts

using KR_ProgressCallback = void (*)(void* user, UpdateProgress* record, int event, std::uint32_t value,
                                     std::uint64_t startTick);

struct UpdateProgress {
  Machine* owner;
  char message[512];
  KR_ProgressCallback callback;
  void* callbackUser;
  int mode;
  std::uint32_t total;
  std::uint32_t lastPosition;
  std::uint32_t position;
  std::uint32_t lastValue;
  std::uint64_t startTick;
};

void KR_Progress_start(UpdateProgress* record, std::uint32_t total);
void KR_Progress_step(UpdateProgress* record, std::uint32_t position);
void KR_Progress_finish(UpdateProgress* record);

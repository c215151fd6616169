#include "platform/clock.h"

#include "platform/windows/wide.h"

namespace kr::platform {

LocalTime localNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::uint64_t tickMilliseconds() {
  return GetTickCount64();
}

}  // namespace kr::platform

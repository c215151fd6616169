// Keeping the computer from going to sleep (or idling into it) while something must not be cut
// short, through the system's power manager (logind on Linux).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kr::platform {

// The hold lasts as long as the object.
class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
};

// `who` names the program and `why` the reason, as the system shows them. Null when the power
// manager cannot be asked (no system bus, no logind, a refusal); `failure` then says why.
std::unique_ptr<SleepInhibitor> inhibitSleep(std::string_view who, std::string_view why,
                                             std::string* failure);

}  // namespace kr::platform

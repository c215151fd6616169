// Asking the helper program in the private prefix to do one thing: the request line built from
// its words, the prefix made on first use, the helper started through the runner and its answer
// lines handed back. Inside the Linux backend only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_spawn.h"

namespace kr::platform::wine {

struct HelperCall {
  StartFailure failure = StartFailure::None;  // the helper could not be asked at all
  bool complete = false;                      // its whole answer arrived
  bool killed = false;                        // it ran past the limit and was ended
};

// Texts travel as hexadecimal UTF-8 ("-" for an empty one), so that blanks and any character
// pass unchanged.
std::string hexWord(std::string_view bytes);
std::optional<std::string> bytesOfHexWord(std::string_view hex);

// The limit of the helper's short verbs (finding windows, converting a path, starting a program).
std::chrono::milliseconds shortVerbLimit();

// Sends `request` (one line, no line end) and passes every answer line to `onLine`.
HelperCall askHelper(const std::string& request, std::optional<std::chrono::milliseconds> limit,
                     const std::function<void(std::string_view verb, std::string_view rest)>& onLine);

// An error number of a "fail" answer as a start failure.
StartFailure failureOfWindowsError(std::string_view number);

}  // namespace kr::platform::wine

// One exchange with a child program over its standard input and output: the request written,
// the answer read line by line up to a closing line or a deadline. Programs started in the
// Windows runner's prefix pass the tool's pipe on to the runner's server and to programs started
// in turn, so the end of the answer is its closing line, never the end of the pipe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kr::platform::wine {

struct Conversation {
  std::vector<std::string> argv;                   // the program first
  std::vector<std::string> environment;            // "NAME=value" entries
  std::string request;                             // written to the child's standard input, then closed
  std::string closingLine;                         // the answer's last line
  std::optional<std::chrono::milliseconds> limit;  // the child is killed when it takes longer
};

struct ConversationResult {
  int startError = 0;     // errno when the child could not be started
  bool complete = false;  // the closing line arrived in time
  bool killed = false;    // the limit ran out first
};

// Each answer line, without its line end, goes to `onLine` as it arrives.
ConversationResult converse(const Conversation& conversation,
                            const std::function<void(const std::string&)>& onLine);

// Runs a program in the same way to its end, its output unread; its exit code, nullopt when it
// could not be started or ran past the limit.
std::optional<int> runQuietly(const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment, std::chrono::milliseconds limit);

}  // namespace kr::platform::wine

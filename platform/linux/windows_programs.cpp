/*
 * Runs, starts and converts paths for Windows programs by sending one request line to a helper and
 * reading its answer lines. Each request is a verb followed by words in hexadecimal, and a
 * callback picks out the answer verbs it knows. For a run or a start, the callback fills a result
 * and a flag that outlive it, and once the conversation is over these are weighed against how the
 * helper call itself ended. The last two functions deal with the prefix directly and send no
 * request.
 */
#include "platform/windows_programs.h"

#include <charconv>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/linux/wine_helper_call.h"
#include "platform/linux/wine_prefix.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

// A waited run may take as long as its limit; the helper gets this much more for the runner's
// own start before it is ended from here.
constexpr std::chrono::seconds kRunnerStartAllowance(60);

// Gives three words whatever the input: an empty working folder is sent as "-", so no field
// shifts. A native path /a, the command line x and no folder become "2f61 78 -".
std::string startWords(const WindowsProgramStart& start) {
  return wine::hexWord(toNativePath(start.program)) + " " + wine::hexWord(utf16ToUtf8(start.commandLine)) +
         " " + wine::hexWord(start.workingFolder.empty() ? std::string() : toNativePath(start.workingFolder));
}

int numberOf(std::string_view text) {
  // Parsed wider than int because the code may arrive unsigned: 3221225477 does not fit a 32-bit
  // int, and the casts below turn it into -1073741819.
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // Windows exit codes are 32-bit words; an NTSTATUS such as 0xC0000005 reads as negative.
  return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

WindowsProgramResult failedBefore(StartFailure failure) {
  WindowsProgramResult result;
  result.failure = failure;
  return result;
}

// Answers common to both verbs; nullopt when the helper said nothing that decides the run.
WindowsProgramResult resultOf(const wine::HelperCall& call, const WindowsProgramResult& answered,
                              bool decided) {
  // The order matters. A call that could not be made wins, then a verdict line, even if the helper
  // was ended after sending it. Only without a verdict does being ended count as a time-out.
  if (call.failure != StartFailure::None) return failedBefore(call.failure);
  if (decided) return answered;
  WindowsProgramResult result;
  if (call.killed) {
    result.timedOut = true;
  } else {
    // The helper ended by itself without a verdict, so nothing is known about the program's fate.
    result.failure = StartFailure::Other;
  }
  return result;
}

}  // namespace

// Output reaches the sink while the helper is still running; the exit code, time-out or failure is
// noted on the way and judged after askHelper returns. The host checks the program file first, so
// a missing one costs no helper start.
WindowsProgramResult runWindowsProgram(const WindowsProgramStart& start, const OutputSink* capture) {
  if (!isRegularFile(start.program)) return failedBefore(StartFailure::NotFound);
  std::optional<std::chrono::milliseconds> limit;
  // The helper gets the plain time-out in the request and this longer limit applies from outside:
  // 5000 ms there means 65000 ms here, which leaves it time to report the time-out itself. Zero
  // sets no limit here.
  if (start.timeoutMs != 0) limit = std::chrono::milliseconds(start.timeoutMs) + kRunnerStartAllowance;
  WindowsProgramResult answered;
  bool decided = false;
  const std::string request = "run " + startWords(start) + " " + std::to_string(start.timeoutMs);
  const wine::HelperCall call =
      wine::askHelper(request, limit, [&](std::string_view verb, std::string_view rest) {
        if (verb == "out") {
          const std::optional<std::string> bytes = wine::bytesOfHexWord(rest);
          // Output lines that do not decode are dropped, and so are all of them when there is no
          // sink or an empty one. None of them settles the run.
          if (bytes && capture != nullptr && *capture) {
            (*capture)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                     bytes->size()));
          }
        } else if (verb == "exit") {
          answered.exitCode = numberOf(rest);
          decided = true;
        } else if (verb == "timeout") {
          answered.timedOut = true;
          decided = true;
        } else if (verb == "fail") {
          answered.failure = wine::failureOfWindowsError(rest);
          decided = true;
        }
      });
  return resultOf(call, answered, decided);
}

// Success means the helper answered "started"; the program's later exit is not followed. The short
// limit covers the helper's answer, not the program's running time.
WindowsProgramResult startWindowsProgram(const WindowsProgramStart& start) {
  if (!isRegularFile(start.program)) return failedBefore(StartFailure::NotFound);
  WindowsProgramResult answered;
  bool decided = false;
  const wine::HelperCall call = wine::askHelper("start " + startWords(start), wine::shortVerbLimit(),
                                                [&](std::string_view verb, std::string_view rest) {
                                                  if (verb == "started") {
                                                    decided = true;
                                                  } else if (verb == "fail") {
                                                    answered.failure = wine::failureOfWindowsError(rest);
                                                    decided = true;
                                                  }
                                                });
  WindowsProgramResult result = resultOf(call, answered, decided);
  // A start that ran out of time did not start anything that can be relied on.
  if (result.timedOut) result = failedBefore(StartFailure::Other);
  return result;
}

// The call's own result is ignored on purpose: if the helper could not be asked, or answered
// without a readable path, no line sets the value and it stays nullopt.
std::optional<std::u16string> windowsPathOf(std::u16string_view hostPath) {
  if (hostPath.empty()) return std::nullopt;
  std::optional<std::u16string> windowsPath;
  wine::askHelper("path " + wine::hexWord(toNativePath(hostPath)), wine::shortVerbLimit(),
                  [&](std::string_view verb, std::string_view rest) {
                    if (verb != "path") return;
                    if (const std::optional<std::string> bytes = wine::bytesOfHexWord(rest)) {
                      windowsPath = utf8ToUtf16(*bytes);
                    }
                  });
  return windowsPath;
}

// May make the prefix, which can take minutes, so that a later first run need not wait for it.
bool prepareWindowsPrefix() {
  const std::optional<std::string> prefix = wine::prefixFolder();
  return prefix && wine::ensurePrefix(*prefix);
}

// Unlike prepareWindowsPrefix, this only looks: it makes no prefix and starts no server.
bool windowsProgramsMayRun() {
  const std::optional<std::string> prefix = wine::prefixFolder();
  return prefix && wine::serverRunning(*prefix);
}

}  // namespace kr::platform

/*
 * Carries one request to the helper program and hands its answer back line by line. Before each
 * conversation it checks that the runner and the helper are there and that the prefix is ready,
 * then starts the helper with the prefix's environment and splits each answer line into a verb and
 * the rest. The hexadecimal functions keep blanks out of the words, since a blank is what
 * separates them.
 */
#include "platform/linux/wine_helper_call.h"

#include <unistd.h>

#include <charconv>

#include "kr_settings.h"
#include "platform/linux/helper_conversation.h"
#include "platform/linux/wine_prefix.h"

namespace kr::platform::wine {
namespace {

constexpr char kClosingLine[] = "end";

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty runner passes because the helper is then started directly. A name with a slash is
// tested as a path; a bare name is looked for in the PATH folders, so /a:/b tries /a first, then
// /b.
bool runnerCanStart(const std::string& runner) {
  if (runner.empty()) return true;
  if (runner.find('/') != std::string::npos) return ::access(runner.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? "/usr/local/bin:/usr/bin:/bin" : path;
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    if (!folder.empty() && ::access((folder + "/" + runner).c_str(), X_OK) == 0) return true;
    // Needed to end the loop: npos + 1 wraps to 0, so the last folder would never be removed.
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

std::string hexWord(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xC3 would be negative and index before the digit
    // table.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Undoes hexWord and also takes capital digits. One bad digit or an odd length rejects the whole
// word, so a caller never gets part of a text.
std::optional<std::string> bytesOfHexWord(std::string_view hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digitValue(hex[i]);
    const int low = digitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::chrono::milliseconds shortVerbLimit() {
  return std::chrono::milliseconds(kr::settings::kWindowsHelperLimitMs);
}

// The limit covers only the conversation, not the making of the prefix before it. When a check
// fails, onLine is never called and failure tells why.
HelperCall askHelper(const std::string& request, std::optional<std::chrono::milliseconds> limit,
                     const std::function<void(std::string_view verb, std::string_view rest)>& onLine) {
  HelperCall call;
  const std::string runner = runnerProgram();
  const std::optional<std::string> prefix = prefixFolder();
  const std::optional<std::string> helper = helperProgram();
  // Checked before ensurePrefix, so that a missing runner or helper does not leave a new prefix
  // behind.
  if (!runnerCanStart(runner) || !helper) {
    call.failure = StartFailure::NotFound;
    return call;
  }
  if (!prefix || !ensurePrefix(*prefix)) {
    call.failure = StartFailure::Other;
    return call;
  }
  Conversation conversation;
  if (!runner.empty()) conversation.argv.push_back(runner);
  conversation.argv.push_back(*helper);
  conversation.environment = environmentFor(*prefix);
  conversation.request = request + "\n";
  conversation.closingLine = kClosingLine;
  conversation.limit = limit;
  const ConversationResult result = converse(conversation, [&](const std::string& line) {
    const std::size_t blank = line.find(' ');
    const std::string_view text(line);
    // "exit 5" gives "exit" and "5"; "started" has no blank and gives an empty rest. Both views
    // point into the line, so a callback must copy what it keeps.
    onLine(text.substr(0, blank), blank == std::string::npos ? std::string_view() : text.substr(blank + 1));
  });
  if (result.startError != 0) call.failure = StartFailure::Other;
  call.complete = result.complete;
  call.killed = result.killed;
  return call;
}

// Text that is not a number leaves error at 0 and so ends as Other, like every code not listed.
StartFailure failureOfWindowsError(std::string_view number) {
  unsigned long error = 0;
  std::from_chars(number.data(), number.data() + number.size(), error);
  switch (error) {
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return StartFailure::NotFound;
    case 5:  // ERROR_ACCESS_DENIED
      return StartFailure::Denied;
    default:
      return StartFailure::Other;
  }
}

}  // namespace kr::platform::wine

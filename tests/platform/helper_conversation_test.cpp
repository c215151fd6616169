// The exchange with the helper in the runner's prefix, with shell programs in its place: the
// answer ends at its closing line even while something else holds the pipe open, a child that
// does not answer in time is ended, and one that ends without its closing line is not taken
// for a complete answer.
#include "platform/linux/helper_conversation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using kr::platform::wine::Conversation;
using kr::platform::wine::converse;

TEST(HelperConversation, AnswersEndAtTheClosingLineOrTheLimit) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> lines;
    bool complete;
    bool killed;
  };
  const Case cases[] = {
      {"answers and ends", "read r; echo \"got $r\"; echo end", {"got the request"}, true, false},
      {"leaves the pipe to a program it started",
       "read r; (sleep 5 &); echo one; echo end",
       {"one"},
       true,
       false},
      {"lines after the closing one are not read", "read r; echo end; echo later", {}, true, false},
      {"ends without the closing line", "read r; echo half", {"half"}, false, false},
      {"never answers", "read r; echo before; exec sleep 100", {"before"}, false, true},
      {"does not read its request", "exec sleep 100", {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Conversation conversation;
    conversation.argv = {"/bin/sh", "-c", c.script};
    conversation.environment = {"PATH=/usr/bin:/bin"};
    conversation.request = "the request\n";
    conversation.closingLine = "end";
    conversation.limit = std::chrono::milliseconds(500);
    std::vector<std::string> lines;
    const auto result = converse(conversation, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.startError, 0);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(result.complete, c.complete);
    EXPECT_EQ(result.killed, c.killed);
  }
}

TEST(HelperConversation, AProgramThatCannotStartSaysWhy) {
  Conversation conversation;
  conversation.argv = {"/nonexistent/runner"};
  conversation.closingLine = "end";
  const auto result = converse(conversation, [](const std::string&) {});
  EXPECT_NE(result.startError, 0);
  EXPECT_FALSE(result.complete);
  EXPECT_FALSE(result.killed);
}

}  // namespace

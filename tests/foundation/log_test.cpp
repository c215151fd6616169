/*
 * Swaps the global sink pointer KR_Log_sink for a recorder that stores each delivered message in
 * gEntries, then checks what KR_Log_print and the KR_LOG macro handed over. The fixture installs
 * the recorder before a test and puts the previous sink back after it. The layout of the console
 * sink is checked outside the fixture, by capturing standard output.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Entry {
  bool contextWasNull;
  std::string file;
  int line;
  std::string function;
  int reserved;
  int level;
  std::string text;
};

// The thread test calls the sink from four threads at once, so the push into gEntries needs this
// lock. Tests read gEntries without it, which holds because the writers have been joined by then.
std::mutex gMutex;
std::vector<Entry> gEntries;

void recordingSink(void* context, const char* file, int line, const char* function, int reserved, int level,
                   const char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  gEntries.push_back({context == nullptr, file, line, function, reserved, level, text});
}

// Installs the recording sink for one test and puts the previous sink back.
class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    gEntries.clear();
    // The exchange returns the sink that was in place. TearDown must restore it because the
    // LogConsole test expects to find the console sink installed.
    previous_ = KR_Log_sink.exchange(recordingSink);
  }
  void TearDown() override { KR_Log_sink.store(previous_); }

 private:
  KR_LogSink previous_ = nullptr;
};

TEST_F(LogTest, OneLineEndIsDroppedAndThePathIsShortened) {
  struct Case {
    const char* path;
    const char* message;
    const char* file;
    const char* text;
  };
  // A single line end goes, as "\n" or "\r\n", so "two\n\n" keeps one line feed and a lone "\r"
  // stays. Both kinds of slash end a folder name, and a path ending in one leaves an empty file
  // name.
  const Case cases[] = {
      {"C:\\src\\device\\machine_hid.c", "write\r\n", "machine_hid.c", "write"},
      {"/home/dev/src/device/writer.cpp", "two\n\n", "writer.cpp", "two\n"},
      {"mixed/dir\\name.cpp", "cr only\r", "name.cpp", "cr only\r"},
      {"plain.cpp", "\n", "plain.cpp", ""},
      {"trailing/", "x", "", "x"},
  };
  for (const Case& c : cases) KR_Log_print(c.path, 7, "fn", "%s", c.message);
  // This has to stop the test on a mismatch, since the loop below indexes gEntries by case number.
  ASSERT_EQ(gEntries.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(gEntries[i].file, cases[i].file);
    EXPECT_EQ(gEntries[i].text, cases[i].text);
    EXPECT_TRUE(gEntries[i].contextWasNull);
    EXPECT_EQ(gEntries[i].reserved, 0);
    EXPECT_EQ(gEntries[i].level, KR_LOG_INFO);
    EXPECT_EQ(gEntries[i].line, 7);
  }
}

TEST_F(LogTest, LongMessagesAreCutAt4095Bytes) {
  const std::string big(5000, 'm');
  // The format itself is just "%s", so the limit is shown to apply to the expanded text.
  KR_Log_print("a.cpp", 1, "f", "%s", big.c_str());
  ASSERT_EQ(gEntries.size(), 1u);
  EXPECT_EQ(gEntries[0].text, std::string(4095, 'm'));
}

TEST_F(LogTest, MacroPassesTheCallSiteAndNullsAreHarmless) {
  // This names the line right below, so the two statements must stay next to each other.
  const int line = __LINE__ + 1;
  KR_LOG("region[0x%X][%d]", 0x1000u, 64);
  ASSERT_EQ(gEntries.size(), 1u);
  EXPECT_EQ(gEntries[0].file, "log_test.cpp");
  EXPECT_EQ(gEntries[0].line, line);
  EXPECT_EQ(gEntries[0].function, "TestBody");
  EXPECT_EQ(gEntries[0].text, "region[0x1000][64]");

  KR_Log_print(nullptr, 2, nullptr, "no source");
  // A null path or function arrives as an empty string, but a null format adds no entry, so the
  // count goes from 1 to 2 and not to 3.
  KR_Log_print("a.cpp", 3, "f", nullptr);
  ASSERT_EQ(gEntries.size(), 2u) << "a null format is dropped";
  EXPECT_EQ(gEntries[1].file, "");
  EXPECT_EQ(gEntries[1].function, "");
}

TEST_F(LogTest, NoSinkDropsMessages) {
  KR_Log_sink.store(nullptr);
  KR_Log_print("a.cpp", 1, "f", "lost");
  EXPECT_TRUE(gEntries.empty());
}

TEST_F(LogTest, ThreadsEachDeliverWholeMessages) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The thread number travels both as the line and inside the text, so a message mixed from
      // two threads would show numbers that disagree.
      for (int i = 0; i < 200; ++i) KR_Log_print("w.cpp", t, "worker", "thread %d message %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(gEntries.size(), 800u);
  for (const Entry& e : gEntries) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(e.text.rfind("thread " + std::to_string(e.line) + " message ", 0), 0u) << e.text;
  }
}

TEST(LogConsole, LineLayoutAndLevelNames) {
  ASSERT_EQ(KR_Log_sink.load(), KR_Log_consoleSink) << "the console sink is installed at start";
  testing::internal::CaptureStdout();
  // The field widths are minimums: short values are padded on the left, while the longer ones in
  // the next call come out whole.
  KR_Log_consoleSink(nullptr, "a.c", 42, "f", 0, KR_LOG_INFO, "hello");
  KR_Log_consoleSink(nullptr, "long_file_name.cpp", 123456, "KR_Package_openMemory", 0, KR_LOG_ERROR, "x");
  KR_Log_consoleSink(nullptr, "a.c", 1, "f", 0, 9, "odd level");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "[     a.c][   42][                   f][INFO]: hello\n"
            "[long_file_name.cpp][123456][KR_Package_openMemory][ERROR]: x\n"
            "[     a.c][    1][                   f][]: odd level\n");
  EXPECT_STREQ(KR_Log_levelName(1), "VERBOSE");
  EXPECT_STREQ(KR_Log_levelName(6), "CRITICAL");
  EXPECT_STREQ(KR_Log_levelName(0), "");
  EXPECT_STREQ(KR_Log_levelName(-1), "");
}

}  // namespace

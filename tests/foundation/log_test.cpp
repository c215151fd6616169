#include "foundation/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread.h"
#include "foundation/timer.h"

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

// A thread sink: lines of the thread that installs it, and of the threads and timers it starts
// meanwhile, go to it with its context; lines of other threads, and everything after it is gone,
// go to the process sink.
struct RunLines {
  std::mutex lock;
  std::vector<std::string> texts;
};

void runSink(void* context, const char*, int, const char*, int, int, const char* text) {
  auto* lines = static_cast<RunLines*>(context);
  std::lock_guard hold(lines->lock);
  lines->texts.emplace_back(text);
}

std::vector<std::string> processTexts() {
  std::lock_guard hold(gMutex);
  std::vector<std::string> texts;
  for (const Entry& e : gEntries) texts.push_back(e.text);
  return texts;
}

int logFromWorker(WorkerThread*, void* text) {
  KR_Log_print("w.cpp", 1, "worker", "%s", static_cast<const char*>(text));
  return KR_THREAD_NOTIFY;
}

struct TimerLine {
  std::atomic<bool> logged{false};
};

void logFromTimer(KR_TimerId, void* data) {
  KR_Log_print("t.cpp", 1, "timer", "timer line");
  static_cast<TimerLine*>(data)->logged = true;
}

// Starts a worker that logs `text` and waits for its end.
void logOnWorker(const char* text) {
  WorkerThread* worker = KR_Thread_start(logFromWorker, const_cast<char*>(text));
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(KR_Thread_waitSignal(worker, 5000), 1);
  KR_Thread_stop(worker, 1);
}

TEST_F(LogTest, ThreadSinkTakesTheLinesOfItsThreadAndOfWhatItStarts) {
  RunLines run;
  {
    const kr::log::ThreadSink sink(runSink, &run);
    KR_Log_print("a.cpp", 1, "f", "own line");
    logOnWorker("worker line");
    TimerLine timer;
    ASSERT_NE(KR_Timer_add(1, 1, logFromTimer, &timer), 0u);
    while (!timer.logged) std::this_thread::yield();
    // A thread that the run did not start keeps the process sink.
    std::thread([] { KR_Log_print("o.cpp", 1, "f", "other thread"); }).join();
  }
  KR_Log_print("a.cpp", 2, "f", "after the run");
  logOnWorker("worker after the run");
  EXPECT_EQ(run.texts, (std::vector<std::string>{"own line", "worker line", "timer line"}));
  EXPECT_EQ(processTexts(),
            (std::vector<std::string>{"other thread", "after the run", "worker after the run"}));
}

TEST_F(LogTest, ThreadSinksNestAndANullOneDropsTheLines) {
  RunLines outer;
  RunLines inner;
  {
    const kr::log::ThreadSink first(runSink, &outer);
    {
      const kr::log::ThreadSink second(runSink, &inner);
      KR_Log_print("a.cpp", 1, "f", "inner");
    }
    KR_Log_print("a.cpp", 1, "f", "outer");
    {
      const kr::log::ThreadSink silent(nullptr, nullptr);
      KR_Log_print("a.cpp", 1, "f", "dropped");
    }
  }
  EXPECT_EQ(inner.texts, std::vector<std::string>{"inner"});
  EXPECT_EQ(outer.texts, std::vector<std::string>{"outer"});
  EXPECT_TRUE(processTexts().empty());
}

// A thread of the run that logs after the run has ended reaches the process sink: the run's sink
// and its context may be gone by then.
TEST_F(LogTest, AThreadThatOutlivesItsSinkFallsBackToTheProcessSink) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  struct Hold {
    std::mutex* gate;
    std::condition_variable* opened;
    bool* open;
  } hold{&gate, &opened, &open};
  WorkerThread* worker = nullptr;
  RunLines run;
  {
    const kr::log::ThreadSink sink(runSink, &run);
    worker = KR_Thread_start(
        [](WorkerThread*, void* argument) {
          auto* h = static_cast<Hold*>(argument);
          std::unique_lock wait(*h->gate);
          h->opened->wait(wait, [h] { return *h->open; });
          KR_Log_print("w.cpp", 1, "late", "late line");
          return KR_THREAD_NOTIFY;
        },
        &hold);
    ASSERT_NE(worker, nullptr);
  }
  {
    std::lock_guard let(gate);
    open = true;
  }
  opened.notify_all();
  EXPECT_EQ(KR_Thread_waitSignal(worker, 5000), 1);
  KR_Thread_stop(worker, 1);
  EXPECT_TRUE(run.texts.empty());
  EXPECT_EQ(processTexts(), std::vector<std::string>{"late line"});
}

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "loopback_server.h"
#include "net/download_file.h"
#include "net/http.h"
#include "net/tcp.h"

namespace {

using kr::test::LoopbackServer;
using kr::test::TempDir;

using kr::StreamPtr;

// One call of the progress callback. Progress counts in ten-thousandths of the total, so 10000
// means done.
struct Report {
  int progress;
  std::int64_t received;
  std::int64_t total;
  bool operator==(const Report&) const = default;
};

// Collects the progress reports of one transfer and can stop it. The object itself travels as the
// callback's user pointer, so it must outlive the call.
struct Recorder {
  std::vector<Report> reports;
  int stopAfter = -1;  // answer -1 from this report on
  static int callback(void* user, int progress, std::int64_t received, std::int64_t total) {
    auto* self = static_cast<Recorder*>(user);
    self->reports.push_back({progress, received, total});
    // The report is stored before the answer is chosen, so the one that stops the transfer is
    // recorded too: with stopAfter 2 the third report gets -1 and three are kept. A negative
    // stopAfter never stops.
    return self->stopAfter >= 0 && static_cast<int>(self->reports.size()) > self->stopAfter ? -1 : 0;
  }
};

std::string httpHead(std::int64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Letters that depend on their position, so lost, repeated or swapped chunks show up. The i / 251
// term breaks the period of 26: at i = 251 the letter is 'q' instead of 'p'. A shorter pattern is
// a prefix of a longer one, which lets tests compare a partly received body with pattern(n).
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class HttpGet : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KR_Tcp_timeouts();
    // The second value is the receive time-out. At 400 ms the stall tests end quickly.
    KR_Tcp_setTimeouts(TcpTimeouts{1000, 400});
  }
  void TearDown() override { KR_Tcp_setTimeouts(saved_); }

  // Starts the raw server (once) and gives the URL of an answer made of `bytes`.
  std::string serve(const std::string& name, const std::string& bytes, bool stall = false) {
    kr::test::writeFile(dir_ / (name + ".raw"), bytes);
    // The marker file makes the server hold the connection open after its bytes instead of closing
    // it. It has to exist before the request is made, as do the answer bytes.
    if (stall) kr::test::writeFile(dir_ / (name + ".stall"), "");
    return raw().url(name);
  }
  // An answer sent one byte every pauseMs from byte `from` on.
  std::string serveTrickling(const std::string& name, const std::string& bytes, int pauseMs,
                             std::size_t from = 0) {
    // The trickle file holds the pause and the first slow byte, as in "5 17". It is written before
    // serve() hands out the URL, so no request can come before it.
    kr::test::writeFile(dir_ / (name + ".trickle"), std::to_string(pauseMs) + " " + std::to_string(from));
    return serve(name, bytes);
  }
  LoopbackServer& raw() {
    // Created on first use, then shared by all answers of the test, so that one answer can name
    // another in its Location. EXPECT is used because ASSERT cannot return from a function that
    // gives back a value.
    if (!raw_) raw_ = std::make_unique<LoopbackServer>(LoopbackServer::Mode::kRaw, dir_.path());
    EXPECT_TRUE(raw_->listening());
    return *raw_;
  }
  int requestsFor(const std::string& name) {
    const std::string log = kr::test::readFile(dir_ / (name + ".request"));
    int n = 0;
    // Counts the request lines in the log. Stepping one past each match keeps find from returning
    // the same one again.
    for (std::size_t at = 0; (at = log.find("GET ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  int get(const std::string& url, Recorder* recorder = nullptr) {
    // A memory stream opened without a block grows as it is written, so here the destination never
    // limits the transfer.
    body_.reset(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
    return KR_Http_get(url.c_str(), body_.get(), recorder ? Recorder::callback : nullptr, recorder);
  }
  int getLimited(const std::string& url, const HttpTransferLimits& limits) {
    body_.reset(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
    return KR_Http_getLimited(url.c_str(), body_.get(), limits, nullptr, nullptr);
  }
  int getAtMost(const std::string& url, std::int64_t maxBody, Recorder* recorder = nullptr) {
    body_.reset(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
    return KR_Http_getAtMost(url.c_str(), body_.get(), maxBody, recorder ? Recorder::callback : nullptr,
                             recorder);
  }
  std::string body() {
    return std::string(reinterpret_cast<const char*>(KR_Stream_memoryBuffer(body_.get())),
                       static_cast<std::size_t>(KR_Stream_size(body_.get())));
  }

  // Declared before the server so that it is destroyed after it: the folder outlives the server
  // that reads answers from it and logs into it.
  TempDir dir_;
  std::unique_ptr<LoopbackServer> raw_;
  StreamPtr body_;
  TcpTimeouts saved_{};
};

// Uses the static mode, which serves files of the folder as they are, with heads made by the
// server rather than by the test.
TEST_F(HttpGet, DownloadsAFileFromHttpServerWithProgress) {
  const std::string content = pattern(300000);
  kr::test::writeFile(dir_ / "package.dkr", content);
  LoopbackServer server(LoopbackServer::Mode::kStatic, dir_.path());
  ASSERT_TRUE(server.listening());
  Recorder recorder;
  ASSERT_EQ(get(server.url("package.dkr"), &recorder), 1);
  EXPECT_EQ(body(), content);
  ASSERT_GE(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports.front(), (Report{0, 0, 300000}));
  EXPECT_EQ(recorder.reports.back(), (Report{10000, 300000, 300000}));
  for (std::size_t i = 1; i < recorder.reports.size(); ++i) {
    // Strictly rising progress means no value is reported twice. The division rounds down: 4096 of
    // 300000 bytes would be 136.
    EXPECT_GT(recorder.reports[i].progress, recorder.reports[i - 1].progress);
    EXPECT_EQ(recorder.reports[i].progress, recorder.reports[i].received * 10000 / 300000);
  }
  EXPECT_EQ(get(server.url("missing.dkr")), 0);
}

// The log is compared byte for byte, so the order of the headers counts as well. The query goes
// out with the path, while the port of the URL stays out of the Host header.
TEST_F(HttpGet, SendsTheRequestTemplateWithHostWithoutPort) {
  const std::string url = serve("req", httpHead(2) + "ok");
  ASSERT_EQ(get(url + "?a=1"), 1);
  EXPECT_EQ(kr::test::readFile(dir_ / "req.request"),
            "GET /req?a=1 HTTP/1.1\r\nAccept: */*\r\n"
            "User-Agent: Mozilla/5.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
            "Host: 127.0.0.1\r\nConnection: Close\r\n\r\n");
}

// A body that arrives at once is reported as it starts and as it ends, nothing between.
TEST_F(HttpGet, SmallBodyIsReportedAtItsStartAndItsEnd) {
  Recorder recorder;
  ASSERT_EQ(get(serve("tenk", httpHead(10000) + pattern(10000)), &recorder), 1);
  EXPECT_EQ(body(), pattern(10000));
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{0, 0, 10000}, {10000, 10000, 10000}}));
}

// Into a download file, in several receive buffers' worth: the file holds the exact bytes, the
// reports between the first and the last come on steps of kHttpProgressBytes (or of time, which
// can only add a few), each with a new value, and the last one is the whole.
TEST_F(HttpGet, DownloadToAFileReportsOnStepsAndEndsWithTheWhole) {
  const std::size_t size = 6 * static_cast<std::size_t>(kHttpProgressBytes) + 12345;
  const std::string content = pattern(size);
  kr::test::writeFile(dir_ / "large.dkr", content);
  LoopbackServer server(LoopbackServer::Mode::kStatic, dir_.path());
  ASSERT_TRUE(server.listening());
  const std::filesystem::path target = dir_ / "downloaded.bin";
  StreamPtr file(KR_Stream_openDownloadFile(target.u16string().c_str()));
  ASSERT_NE(file, nullptr);
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(KR_Http_get(server.url("large.dkr").c_str(), file.get(), Recorder::callback, &recorder), 1);
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(KR_Stream_finishDownloadFile(file.get()), 1);
  file.reset();
  EXPECT_TRUE(kr::test::readFile(target) == content);
  const auto total = static_cast<std::int64_t>(size);
  ASSERT_GE(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports.front(), (Report{0, 0, total}));
  EXPECT_EQ(recorder.reports.back(), (Report{10000, total, total}));
  const std::size_t mostOnSteps = size / kHttpProgressBytes + 2;
  EXPECT_LE(recorder.reports.size(), mostOnSteps + static_cast<std::size_t>(elapsedMs / kHttpProgressMs) + 1);
  for (std::size_t i = 1; i < recorder.reports.size(); ++i) {
    EXPECT_GT(recorder.reports[i].progress, recorder.reports[i - 1].progress);
    EXPECT_GT(recorder.reports[i].received, recorder.reports[i - 1].received);
    EXPECT_EQ(recorder.reports[i].progress, recorder.reports[i].received * 10000 / total);
  }
}

// A slow body is reported on steps of time: each report then comes with far fewer bytes than a
// step of bytes.
TEST_F(HttpGet, SlowBodyIsReportedOnStepsOfTime) {
  constexpr std::size_t kBody = 800;
  Recorder recorder;
  const std::string url =
      serveTrickling("slow", httpHead(kBody) + pattern(kBody), 1, httpHead(kBody).size() + 10);
  ASSERT_EQ(get(url, &recorder), 1);
  EXPECT_EQ(body(), pattern(kBody));
  ASSERT_GE(recorder.reports.size(), 4u) << "800 pauses of a millisecond last several steps of time";
  EXPECT_EQ(recorder.reports.back(), (Report{10000, kBody, kBody}));
  for (std::size_t i = 1; i + 1 < recorder.reports.size(); ++i) {
    EXPECT_LT(recorder.reports[i].received, static_cast<std::int64_t>(kBody));
    EXPECT_GT(recorder.reports[i].received, recorder.reports[i - 1].received);
  }
}

// A missing length counts as zero, not as "read until the connection closes": the transfer
// succeeds and the bytes after the head are dropped. The single report has a total of 0, so
// progress must not be divided by it.
TEST_F(HttpGet, AnswerWithoutLengthGivesAnEmptyBody) {
  Recorder recorder;
  EXPECT_EQ(get(serve("nolength", "HTTP/1.1 200 OK\r\nServer: t\r\n\r\nignored body"), &recorder), 1);
  EXPECT_EQ(body(), "");
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{0, 0, 0}}));
}

TEST_F(HttpGet, LocationWithA200IsFollowedAndOtherStatusesFail) {
  serve("target", httpHead(6) + "target");
  // The URL of an empty name serves as the prefix for the names that follow.
  const std::string base = raw().url("");
  EXPECT_EQ(get(serve("moved",
                      "HTTP/1.1 200 OK\r\nLocation: " + base + "target\r\nContent-Length: 5\r\n\r\nfirst")),
            1);
  // The five bytes of the first answer must not end up in front of the target's body.
  EXPECT_EQ(body(), "target");
  EXPECT_EQ(
      get(serve("found", "HTTP/1.1 302 Found\r\nLocation: " + base + "target\r\nContent-Length: 0\r\n\r\n")),
      0);
  EXPECT_EQ(get(serve("error", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nno")), 0);
  EXPECT_EQ(body(), "");
  // One request, made by the 200 answer. The 302 answer named the same target and was not
  // followed.
  EXPECT_EQ(requestsFor("target"), 1);
}

TEST_F(HttpGet, ChainOfLocationsIsBounded) {
  // The URL is needed before the answer exists, because the answer points at itself.
  const std::string url = raw().url("loop");
  serve("loop", "HTTP/1.1 200 OK\r\nLocation: " + url + "\r\n\r\n");
  EXPECT_EQ(get(url), 0);
  // The first request plus one for each Location that may be followed.
  EXPECT_EQ(requestsFor("loop"), kHttpMaxLocations + 1);
  // A chain within the bound arrives.
  serve("end", httpHead(3) + "end");
  serve("hop2", "HTTP/1.1 200 OK\r\nLocation: " + raw().url("end") + "\r\n\r\n");
  // Two Locations, hop1 to hop2 to end, must therefore lie within the bound.
  EXPECT_EQ(get(serve("hop1", "HTTP/1.1 200 OK\r\nLocation: " + raw().url("hop2") + "\r\n\r\n")), 1);
  EXPECT_EQ(body(), "end");
}

TEST_F(HttpGet, ShortBodyIsAFailureAndALongOneIsCutToTheLength) {
  Recorder recorder;
  // The server announces 10000 bytes, sends 100 and closes: the bytes that came are kept, and
  // the only report is the one of the start (100 bytes are no step).
  EXPECT_EQ(get(serve("short", httpHead(10000) + pattern(100)), &recorder), 0);
  EXPECT_EQ(body(), pattern(100));
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{0, 0, 10000}}));
  EXPECT_EQ(get(serve("long", httpHead(5) + "12345trailing junk")), 1);
  EXPECT_EQ(body(), "12345");
  EXPECT_EQ(get(serve("negative", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabcd")), 0);
  EXPECT_EQ(get(serve("huge", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nabcd")), 0);
}

// The server falls silent at three points: inside the body, inside a header and before the first
// byte. Each wait should end after about 400 ms; the ten seconds leave room for a slow machine.
TEST_F(HttpGet, StalledServerEndsTheTransferWithinTheTimeout) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(serve("stallbody", httpHead(100) + "only ten..", true)), 0);
  EXPECT_EQ(body(), "only ten..");
  EXPECT_EQ(get(serve("stallhead", "HTTP/1.1 200 OK\r\nContent-Le", true)), 0);
  EXPECT_EQ(get(serve("silent", "", true)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A server that sends a byte now and then never lets a receive time out; the deadline and the
// low-speed limit end such a transfer wherever the trickle is: in the status line, the headers or
// the body. Each answer here arrives whole within half a second, so a transfer within a limit
// that it keeps succeeds.
TEST_F(HttpGet, TricklingServerIsStoppedByTheDeadlineOrTheLowSpeedLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\nServer: trickle\r\nContent-Length: 60\r\n\r\n";
  const std::string answer = head + pattern(60);
  constexpr int kPauseMs = 5;  // 20 bytes in each stretch of 100 ms
  struct Where {
    const char* name;
    std::size_t from;  // the bytes before go at once
  };
  // 17 is the length of the status line with its CR LF, so the trickle starts at the first header.
  const Where places[] = {{"status", 0}, {"headers", 17}, {"body", head.size()}};
  struct Limit {
    const char* name;
    HttpTransferLimits limits;
    int result;
  };
  // Even the shortest trickle, the 60 body bytes, takes about 300 ms, twice the tight deadline of
  // 150. For the low-speed limit, 20 bytes in 100 ms lie below 50 and above 4. Both refusals and
  // both successes thus hold for each starting point.
  const Limit limits[] = {
      {"deadline", {.deadlineMs = 150}, 0},
      {"deadlineKept", {.deadlineMs = 20000}, 1},
      {"lowSpeed", {.lowSpeedBytes = 50, .lowSpeedMs = 100}, 0},
      {"lowSpeedKept", {.lowSpeedBytes = 4, .lowSpeedMs = 100}, 1},
  };
  int n = 0;
  for (const Where& where : places) {
    for (const Limit& limit : limits) {
      SCOPED_TRACE(std::string(where.name) + " " + limit.name);
      // A new number for each pair gives it files of its own, so no trickle setting carries over.
      const std::string url = serveTrickling("trickle" + std::to_string(n++), answer, kPauseMs, where.from);
      EXPECT_EQ(getLimited(url, limit.limits), limit.result);
      if (limit.result == 1) {
        EXPECT_EQ(body(), pattern(60));
      }
    }
  }
}

// The deadline spans the whole chain of Location answers, though each answer alone keeps it.
TEST_F(HttpGet, DeadlineCoversTheWholeLocationChain) {
  // 49 bytes at 5 ms each take about 245 ms. The hop needs over 300 ms for its roughly 65 bytes.
  // Either fits into 450 ms, but the two together do not, so the second call below fails only if
  // the clock keeps running across the Location.
  const std::string target = serveTrickling("chain-target", httpHead(10) + pattern(10), 5);
  const std::string hop = "HTTP/1.1 200 OK\r\nLocation: " + target + "\r\n\r\n";
  const std::string first = serveTrickling("chain-hop", hop, 5);
  EXPECT_EQ(getLimited(target, {.deadlineMs = 450}), 1);
  EXPECT_EQ(getLimited(first, {.deadlineMs = 450}), 0);
  EXPECT_EQ(getLimited(first, {.deadlineMs = 20000}), 1);
  EXPECT_EQ(body(), pattern(10));
}

// Every server here holds the connection open after its bytes, so an answer over the limit must be
// refused on its head: reading on would wait for the receive time-out. No progress report means no
// body byte was taken for it. Without a limit (KR_Http_get, as file downloads use it) any length goes.
TEST_F(HttpGet, BodyLimitIsDecidedOnTheAnnouncedLength) {
  constexpr int kHeldOpenMs = 5000;
  // Replaces the short time-out of SetUp, so that a transfer which waits for more bytes takes five
  // seconds and fails the time check below. TearDown puts the saved values back.
  KR_Tcp_setTimeouts(TcpTimeouts{1000, kHeldOpenMs});
  constexpr std::int64_t kLimit = 100;
  struct Case {
    const char* what;
    std::optional<std::int64_t> limit;  // none: KR_Http_get
    std::int64_t announced;
    std::size_t sent;
    bool behindLocation;
    int result;
  };
  // Limit and announced length are compared, not the bytes sent: 100 announced with 150 sent
  // passes and keeps the first 100, while 101 announced is refused. A gigabyte with ten bytes sent
  // shows that the refusal does not wait for the data. Behind a Location the limit applies to the
  // final answer as well.
  const Case cases[] = {
      {"exactly the limit", kLimit, kLimit, kLimit, false, 1},
      {"more bytes arrive than the limit", kLimit, kLimit, kLimit + 50, false, 1},
      {"one byte over the limit", kLimit, kLimit + 1, kLimit + 1, false, 0},
      {"a gigabyte announced, a few bytes sent", kLimit, std::int64_t{1} << 30, 10, false, 0},
      {"a gigabyte announced behind a Location", kLimit, std::int64_t{1} << 30, 10, true, 0},
      {"at the limit behind a Location", kLimit, kLimit, kLimit, true, 1},
      {"no limit", std::nullopt, kLimit + 1, kLimit + 1, false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "limit" + std::to_string(n++);
    std::string url = serve(name, httpHead(c.announced) + pattern(c.sent), true);
    // From here on the transfer starts at the hop, and the answer above becomes its target.
    if (c.behindLocation) url = serve(name + "hop", "HTTP/1.1 200 OK\r\nLocation: " + url + "\r\n\r\n");
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    // An empty limit selects the call without one, which must accept the 101 bytes that the
    // limited call refuses.
    const int result = c.limit ? getAtMost(url, *c.limit, &recorder) : get(url, &recorder);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHeldOpenMs));
    EXPECT_EQ(result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(body(), pattern(static_cast<std::size_t>(c.announced)));
      EXPECT_EQ(recorder.reports.back(), (Report{10000, c.announced, c.announced}));
    } else {
      EXPECT_EQ(body(), "");
      EXPECT_TRUE(recorder.reports.empty());
    }
  }
}

// Headers that only look like the length or a location change nothing; a length that is not
// plain digits, two lengths, or a transfer coding fail the transfer instead of taking framing
// or a guess for the body.
TEST_F(HttpGet, OnlyTheExactHeadersFrameTheBody) {
  struct Case {
    const char* name;
    std::string head;  // the headers between the status line and the blank line
    int result;
  };
  // All cases send the same body, which looks like a chunked one. Where a length of 5 counts, the
  // result is its first five raw bytes, "5\r\nhe", and not the decoded "hello".
  const Case cases[] = {
      {"contentLocation", "Content-Location: /elsewhere\r\nContent-Length: 5\r\n", 1},
      {"originalLength", "X-Original-Content-Length: 2\r\nContent-Length: 5\r\n", 1},
      {"lengthWithLetters", "Content-Length: 5abc\r\n", 0},
      {"twoLengths", "Content-Length: 5\r\nContent-Length: 3\r\n", 0},
      {"chunked", "Transfer-Encoding: chunked\r\n", 0},
      {"chunkedWithLength", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = serve(std::string("framing-") + c.name,
                                  "HTTP/1.1 200 OK\r\n" + c.head + "\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(get(url), c.result);
    // The announced five bytes, or nothing.
    EXPECT_EQ(body(), c.result == 1 ? "5\r\nhe" : "");
  }
  // A location that comes with a malformed length is not followed.
  serve("framing-target", httpHead(6) + "target");
  EXPECT_EQ(get(serve("framing-moved", "HTTP/1.1 200 OK\r\nLocation: " + raw().url("framing-target") +
                                           "\r\nContent-Length: 1x\r\n\r\n")),
            0);
  // The count proves that the target was never asked, which the return value alone would not show.
  EXPECT_EQ(requestsFor("framing-target"), 0);
}

// In order: no status line, no byte at all, a head without its closing blank line, and a single
// header line of 200000 bytes.
TEST_F(HttpGet, MalformedAnswersFail) {
  EXPECT_EQ(get(serve("garbage", "garbage\r\n\r\n")), 0);
  EXPECT_EQ(get(serve("nothing", "")), 0);
  EXPECT_EQ(get(serve("headonly", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n")), 0);
  EXPECT_EQ(get(serve("bighead", "HTTP/1.1 200 OK\r\n" + std::string(200000, 'x') + "\r\n\r\n")), 0);
}

// The first report past the start stops it: the bytes it reported are in the destination, and
// no more.
TEST_F(HttpGet, CallbackCanStopTheTransfer) {
  const std::size_t size = 4 * static_cast<std::size_t>(kHttpProgressBytes);
  Recorder recorder;
  recorder.stopAfter = 1;
  EXPECT_EQ(get(serve("stopped", httpHead(static_cast<std::int64_t>(size)) + pattern(size)), &recorder), 0);
  ASSERT_EQ(recorder.reports.size(), 2u);
  const std::int64_t reported = recorder.reports.back().received;
  EXPECT_GT(reported, 0);
  EXPECT_LT(reported, static_cast<std::int64_t>(size));
  EXPECT_EQ(body(), pattern(size).substr(0, static_cast<std::size_t>(reported)));
}

TEST_F(HttpGet, DestinationThatTakesFewerBytesFails) {
  const std::string url = serve("big", httpHead(5000) + pattern(5000));
  std::string block(1000, '\0');
  // A stream over a given block cannot grow, so it takes at most 1000 of the 5000 bytes. The block
  // is declared first and so outlives the stream that writes into it.
  StreamPtr small(KR_Stream_openMemory(block.data(), block.size(), KR_STREAM_WRITE));
  EXPECT_EQ(KR_Http_get(url.c_str(), small.get(), nullptr, nullptr), 0);
}

TEST_F(HttpGet, UrlsThatCannotBeRequestedFailBeforeAnyRequest) {
  // The server runs before the bad URLs are tried, so a request that did go out would be logged
  // and counted.
  raw();
  EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(raw().port())), 0);  // no path
  // A line break in the path would end the request line early and turn the rest into a header of
  // its own.
  EXPECT_EQ(get(raw().url("a\r\nX-Injected: 1")), 0);
  EXPECT_EQ(requestsFor("a"), 0);
  // Names under .invalid are reserved never to resolve, so this fails at the name lookup.
  EXPECT_EQ(get("http://no-such-host.invalid/x"), 0);
  EXPECT_EQ(KR_Http_get(nullptr, nullptr, nullptr, nullptr), 0);
}

// The highest ports: 65534 is the last one a URL may name, 65535 is refused before connecting.
TEST_F(HttpGet, HighestPorts) {
  // Written directly rather than with serve(), which would start the shared server on a port of
  // its own choice.
  kr::test::writeFile(dir_ / "p.raw", httpHead(2) + "hi");
  for (const int port : {65534, 65535}) {
    SCOPED_TRACE(port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p";
    std::array<char, kHttpHostCapacity> host;
    std::array<char, kHttpPathCapacity> path;
    int parsed = 0;
    EXPECT_EQ(KR_Http_parseUrl(url.c_str(), host, path, &parsed), port == 65534 ? 0 : -1);
    LoopbackServer server(LoopbackServer::Mode::kRaw, dir_.path(), port);
    if (!server.listening()) continue;  // the port is taken here: the URL handling above still counts
    // The log of the previous port would otherwise count for this one: the refused port must leave
    // no request behind.
    std::filesystem::remove(dir_ / "p.request");
    EXPECT_EQ(get(url), port == 65534 ? 1 : 0);
    EXPECT_EQ(requestsFor("p"), port == 65534 ? 1 : 0);
  }
}

}  // namespace

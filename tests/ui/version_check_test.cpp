#include "ui/version_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kr_settings.h"
#include "loopback_server.h"
#include "net/tcp.h"
#include "recording_main_view.h"
#include "ui/transfer_limits.h"
#include "ui/updater.h"

namespace {

using kr::test::LoopbackServer;
using kr::test::RecordingMainView;
using kr::test::TempDir;
using kr::ui::kNetworkVersionEdit;

// Views the characters as bytes; the length comes from the string_view, so a zero byte inside a
// std::string reaches the parser instead of ending the text.
std::optional<kr::ui::VersionText> parse(std::string_view text) {
  return kr::ui::parseVersionText(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(VersionText, FirstLineMustStartWithAPositiveNumber) {
  // The number may have blanks and a plus sign before it and other characters after it. The URL
  // loses trailing blanks and the carriage return but keeps leading spaces, and a missing second
  // line gives an empty URL, not a failure.
  const std::pair<const char*, const char*> good[] = {
      {"20240315\nhttp://h/p.dkr\n", "http://h/p.dkr"},
      {"  +20240315  \r\nhttp://h/p.zip \t\r\nthird line\n", "http://h/p.zip"},
      {"20240315xyz\n  spaced url", "  spaced url"},
      {"20240315", ""},
  };
  for (const auto& [text, url] : good) {
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->version, 20240315);
    EXPECT_EQ(parsed->packageUrl, url);
  }
  // Zero, a negative number and one too large for 32 bits fail like text without a number. The
  // last case shows that an empty first line is not skipped in search of a number.
  for (const char* bad : {"", "\nhttp://h/p.dkr\n", "0\nhttp://h/p\n", "-20240315\nu\n", "abc\nu\n",
                          "99999999999\nu\n", "\r\n20240315\n"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

// The URL goes into a request line and onto the terminal: one that the 1023-byte limit would cut,
// or that holds a control character, is a failed fetch, never a cut URL or one that ends the
// request line early. A long first line is not carried over into the second.
TEST(VersionText, UrlMustFitAndHoldNoControlCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> url;  // none: a failed fetch
  };
  const std::string longest(1023, 'u');
  // Lengths count the URL without its line feed: 1023 characters pass and 1024 fail. The zero-byte
  // case gives its length of 18, because a plain literal would end at the zero: 2 bytes of first
  // line, 10 of URL, the zero, 4 of suffix and the line feed.
  const Case cases[] = {
      {"longest", "1\n" + longest + "\n", longest},
      {"oneByteTooLong", "1\n" + longest + "u\n", std::nullopt},
      {"muchTooLong", "1\n" + std::string(3000, 'u') + "\n", std::nullopt},
      {"longFirstLine", "20240315" + std::string(2000, 'x') + "\nhttp://h/p.dkr\n", "http://h/p.dkr"},
      {"escapeSequence", "1\nhttp://h/p\x1b[2J.dkr\n", std::nullopt},
      {"carriageReturnInside", "1\nhttp://h/p\rX-Injected: 1\n", std::nullopt},
      {"tabInside", "1\nhttp://h/\tp.dkr\n", std::nullopt},
      {"zeroByte", std::string("1\nhttp://h/p\0.dkr\n", 18), std::nullopt},
      {"delete", "1\nhttp://h/p\x7f.dkr\n", std::nullopt},
      {"highBytesAreNoControl", "1\nhttp://h/\xe5\x8c\x85.dkr\n", "http://h/\xe5\x8c\x85.dkr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.url.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->packageUrl, *c.url);
    }
  }
}

// A third line "sha256=HEX" announces the package's digest; any other third line, or none, leaves
// the text as servers that know two lines write it.
TEST(VersionText, ThirdLineMayAnnounceThePackageDigest) {
  const std::string digest = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
  std::string lower = digest;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> digest;
  };
  // A malformed digest is handed on as written and an empty one as an empty string, both distinct
  // from nullopt, so a caller can tell a bad announcement from none. A well-formed one comes back
  // in lower case.
  const Case cases[] = {
      {"twoLines", "20240315\nhttp://h/p.dkr\n", std::nullopt},
      {"digest", "20240315\nhttp://h/p.dkr\nsha256=" + digest + "\n", lower},
      {"digestWithCarriageReturn", "20240315\r\nhttp://h/p.dkr\r\nsha256=" + digest + "  \r\n", lower},
      {"digestWithoutLineFeed", "20240315\nhttp://h/p.dkr\nsha256=" + digest, lower},
      {"malformedDigest", "20240315\nhttp://h/p.dkr\nsha256=xyz\n", "xyz"},
      {"emptyDigest", "20240315\nhttp://h/p.dkr\nsha256=\n", ""},
      {"otherThirdLine", "20240315\nhttp://h/p.dkr\nnotes: sha256=" + digest + "\n", std::nullopt},
      {"digestOnTheFourthLine", "20240315\nhttp://h/p.dkr\n\nsha256=" + digest + "\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->packageUrl, "http://h/p.dkr");
    EXPECT_EQ(parsed->packageDigest, c.digest);
  }
}

// The short form is the third to sixth digits, year and month: 20240315 gives 2403. The second
// date gives 0901, whose leading zero would be lost if it were printed as a plain number.
TEST(VersionText, ShownAsTheBuildAsksFor) {
  EXPECT_EQ(kr::ui::networkVersionText(20240315), kr::settings::kShortNetworkVersion ? u"2403" : u"20240315");
  EXPECT_EQ(kr::ui::networkVersionText(20090105), kr::settings::kShortNetworkVersion ? u"0901" : u"20090105");
}

class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KR_Tcp_timeouts();
    savedLimits_ = KR_Ui_transferLimits();
    KR_Tcp_setTimeouts(TcpTimeouts{1000, 400});
    updater_.setView(&view_);
    announceEarlier();
  }
  void TearDown() override {
    KR_Ui_setTransferLimits(savedLimits_);
    KR_Tcp_setTimeouts(saved_);
  }
  void announceEarlier() { updater_.setAnnouncement({20200101, "http://earlier/p.dkr", std::nullopt}); }
  int networkVersion() const { return updater_.announcement().networkVersion; }
  std::string packageUrl() const { return updater_.announcement().packageUrl; }
  LoopbackServer& server() {
    if (!server_) server_ = std::make_unique<LoopbackServer>(LoopbackServer::Mode::kStatic, dir_.path());
    EXPECT_TRUE(server_->listening());
    return *server_;
  }
  void expectFailureLeavesEverythingElse() { expectFailureLeavesEverythingElse(view_); }
  void expectFailureLeavesEverythingElse(RecordingMainView& view) {
    EXPECT_EQ(view.text(kNetworkVersionEdit), kr::ui::kVersionFailedText);
    EXPECT_EQ(networkVersion(), 20200101);
    EXPECT_EQ(packageUrl(), "http://earlier/p.dkr");
    EXPECT_TRUE(view.enabled().empty());
  }

  TempDir dir_;
  std::unique_ptr<LoopbackServer> server_;
  RecordingMainView view_;
  kr::ui::Updater updater_;
  TcpTimeouts saved_{};
  TransferLimits savedLimits_{};
};

TEST_F(VersionCheck, ShowsTheNetworkVersionAndKeepsThePackageUrl) {
  kr::test::writeFile(dir_ / "AutoUpdate.txt", "20240315  \r\nhttp://127.0.0.1/pack.zip\r\n");
  updater_.checkVersionAt(server().url("AutoUpdate.txt"));
  EXPECT_EQ(view_.text(kNetworkVersionEdit),
            std::u16string(kr::ui::kNetworkVersionLabel) + kr::ui::networkVersionText(20240315));
  EXPECT_EQ(networkVersion(), 20240315);
  EXPECT_EQ(packageUrl(), "http://127.0.0.1/pack.zip");
  EXPECT_EQ(view_.enabled(),
            (std::map<int, bool>{{kr::ui::kUpdateButton, true}, {kr::ui::kGpsOnlyCheck, true}}));
}

TEST_F(VersionCheck, BadTextMissingFileAndNoServerShowTheFailureText) {
  kr::test::writeFile(dir_ / "zero.txt", "0\nhttp://h/p.dkr\n");
  kr::test::writeFile(dir_ / "empty.txt", "");
  for (const char* name : {"zero.txt", "empty.txt", "missing.txt"}) {
    SCOPED_TRACE(name);
    updater_.checkVersionAt(server().url(name));
    expectFailureLeavesEverythingElse();
  }
  const std::string gone = server().url("zero.txt");
  server_.reset();
  updater_.checkVersionAt(gone);
  expectFailureLeavesEverythingElse();
  updater_.checkVersionAt("");
  expectFailureLeavesEverythingElse();
}

// The version text is two lines and whatever follows them, up to the cap; one byte more is a
// failed fetch like any other.
TEST_F(VersionCheck, TextUpToTheCapIsReadAndOneByteMoreFails) {
  const std::string lines = "20240315\r\nhttp://127.0.0.1/pack.zip\r\n";
  const std::size_t cap = static_cast<std::size_t>(kr::ui::kVersionTextMaxBytes);
  struct Case {
    const char* what;
    std::size_t size;
    bool shown;
  };
  const Case cases[] = {{"exactly the cap", cap, true}, {"one byte over the cap", cap + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = lines;
    text.resize(c.size, 'x');
    kr::test::writeFile(dir_ / "AutoUpdate.txt", text);
    RecordingMainView view;
    updater_.setView(&view);
    announceEarlier();
    updater_.checkVersionAt(server().url("AutoUpdate.txt"));
    if (c.shown) {
      EXPECT_EQ(view.text(kNetworkVersionEdit),
                std::u16string(kr::ui::kNetworkVersionLabel) + kr::ui::networkVersionText(20240315));
      EXPECT_EQ(networkVersion(), 20240315);
      EXPECT_EQ(packageUrl(), "http://127.0.0.1/pack.zip");
    } else {
      expectFailureLeavesEverythingElse(view);
    }
    updater_.setView(&view_);
  }
}

// A server that announces more than the cap, sends a little of it and holds the connection open is
// refused on the announced length: the check neither waits for the receive time-out nor reads on.
TEST_F(VersionCheck, AnnouncedTextOverTheCapFailsWithoutWaitingForTheBody) {
  constexpr int kHeldOpenMs = 5000;
  KR_Tcp_setTimeouts(TcpTimeouts{1000, kHeldOpenMs});
  struct Case {
    const char* what;
    std::int64_t announced;
  };
  const Case cases[] = {
      {"a gigabyte", std::int64_t{1} << 30},
      {"one byte over the cap", kr::ui::kVersionTextMaxBytes + 1},
  };
  LoopbackServer raw(LoopbackServer::Mode::kRaw, dir_.path());
  ASSERT_TRUE(raw.listening());
  kr::test::writeFile(dir_ / "big.stall", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::test::writeFile(dir_ / "big.raw",
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.announced) +
                            "\r\n\r\n20240315\r\nhttp://127.0.0.1/pack.zip\r\n");
    const auto start = std::chrono::steady_clock::now();
    updater_.checkVersionAt(raw.url("big"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHeldOpenMs));
    expectFailureLeavesEverythingElse();
  }
}

// A server that sends the two lines a byte at a time, each byte well within the receive time-out,
// would hold the check for as long as it likes: the fetch's deadline ends it. An answer whose
// body is framed otherwise than by its length is no version text either.
TEST_F(VersionCheck, TricklingOrFramedAnswersFailTheCheck) {
  const std::string lines = "20240315\r\nhttp://127.0.0.1/pack.zip\r\n";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(lines.size()) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool trickle;
    int deadlineMs;
    bool shown;
  };
  const Case cases[] = {
      {"trickled", answer + lines, true, 300, false},
      {"trickledWithinTheDeadline", answer + lines, true, 20000, true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n25\r\n" + lines + "\r\n0\r\n\r\n",
       false, 20000, false},
      {"noLength", "HTTP/1.1 200 OK\r\n\r\n" + lines, false, 20000, false},
  };
  LoopbackServer raw(LoopbackServer::Mode::kRaw, dir_.path());
  ASSERT_TRUE(raw.listening());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kr::test::writeFile(dir_ / (std::string(c.name) + ".raw"), c.bytes);
    if (c.trickle) kr::test::writeFile(dir_ / (std::string(c.name) + ".trickle"), "10");
    KR_Ui_setTransferLimits(TransferLimits{c.deadlineMs, 0, 0});
    RecordingMainView view;
    updater_.setView(&view);
    announceEarlier();
    updater_.checkVersionAt(raw.url(c.name));
    if (c.shown) {
      EXPECT_EQ(networkVersion(), 20240315);
      EXPECT_EQ(packageUrl(), "http://127.0.0.1/pack.zip");
    } else {
      expectFailureLeavesEverythingElse(view);
    }
    updater_.setView(&view_);
  }
}

// Fixture for the choice of the version URL. TearDown removes both variables, so a value set by
// one test does not steer the next.
class VersionUrl : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv(kr::ui::kUpdateServerVariable);
    unsetenv(kr::ui::kVersionUrlVariable);
  }
  static std::string url() {
    std::array<char, 256> buffer;
    // Filling with 'x' exposes a missing terminator or an untouched buffer, which a zeroed one
    // would hide.
    buffer.fill('x');
    const int result = KR_Ui_versionUrl(buffer);
    EXPECT_EQ(result, buffer[0] != '\0' ? 1 : 0);
    return buffer.data();
  }
  // Finds this client's row in a table of name=url rows separated by semicolons; empty when there
  // is none. In "A=u;BC=v" with the key "BC=", the first row ends at 3, the second starts at 4,
  // and its URL is the one character at 7.
  static std::string tableRow() {
    const std::string table = kr::settings::kClientUrlTable;
    const std::string key = std::string(kr::settings::kClientName) + "=";
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t end = std::min(table.find(';', at), table.size());
      if (table.compare(at, key.size(), key) == 0)
        return table.substr(at + key.size(), end - at - key.size());
      at = end + 1;
    }
    return {};
  }
  static std::string defaultUrl(const std::string& server) {
    return "http://" + server + "/cloud/Client/" + kr::settings::kClientName + "/AutoUpdate.txt";
  }
};

TEST_F(VersionUrl, TableRowWinsElseTheServerFromTheEnvironmentOrTheBuild) {
  const std::string row = tableRow();
  EXPECT_EQ(url(), row.empty() ? defaultUrl(kr::settings::kUpdateServer) : row);
  setenv(kr::ui::kUpdateServerVariable, "127.0.0.1:8123", 1);
  EXPECT_EQ(url(), row.empty() ? defaultUrl("127.0.0.1:8123") : row);
  // An empty server variable counts as unset and falls back to the build's server.
  setenv(kr::ui::kUpdateServerVariable, "", 1);
  EXPECT_EQ(url(), row.empty() ? defaultUrl(kr::settings::kUpdateServer) : row);
}

TEST_F(VersionUrl, RunTimeUrlReplacesTableAndServerAndAnEmptyOneMeansNone) {
  setenv(kr::ui::kUpdateServerVariable, "127.0.0.1:8123", 1);
  setenv(kr::ui::kVersionUrlVariable, "http://127.0.0.1:8124/v.txt", 1);
  EXPECT_EQ(url(), "http://127.0.0.1:8124/v.txt");
  // Unlike the server variable, this one set but empty is a choice of its own: no URL, rather than
  // the default.
  setenv(kr::ui::kVersionUrlVariable, "", 1);
  EXPECT_EQ(url(), "");
  std::array<char, 256> buffer{};
  EXPECT_EQ(KR_Ui_versionUrl(buffer), 0);
}

TEST_F(VersionUrl, LongServerNameIsCutTo255Characters) {
  if (!tableRow().empty()) GTEST_SKIP() << "the client URL table names this client";
  setenv(kr::ui::kUpdateServerVariable, std::string(400, 's').c_str(), 1);
  EXPECT_EQ(url(), ("http://" + std::string(400, 's')).substr(0, 255));
}

TEST_F(VersionUrl, FetchUsesTheServerFromTheEnvironment) {
  if (!tableRow().empty()) GTEST_SKIP() << "the client URL table names this client";
  TempDir dir;
  const auto folder = dir.path() / "cloud" / "Client" / kr::settings::kClientName;
  std::filesystem::create_directories(folder);
  kr::test::writeFile(folder / "AutoUpdate.txt", "20240315\nhttp://127.0.0.1/p.dkr\n");
  LoopbackServer server(LoopbackServer::Mode::kStatic, dir.path());
  ASSERT_TRUE(server.listening());
  setenv(kr::ui::kUpdateServerVariable, ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  RecordingMainView view;
  kr::ui::Updater updater;
  updater.setView(&view);
  EXPECT_EQ(KR_Ui_fetchVersion(&updater), 0);
  EXPECT_EQ(view.text(kNetworkVersionEdit),
            std::u16string(kr::ui::kNetworkVersionLabel) + kr::ui::networkVersionText(20240315));
  EXPECT_EQ(updater.announcement().packageUrl, "http://127.0.0.1/p.dkr");
}

}  // namespace

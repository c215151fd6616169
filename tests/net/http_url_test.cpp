/*
 * Checks how a URL is split into host, path and port, and how a number is read from the start of a
 * text, all without a network. The URL parser writes into buffers of the caller and returns 0 or
 * -1. A table covers the forms of a URL, and separate tests cover overlong parts, a null URL and
 * the ends of the 64-bit range.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "net/decimal.h"
#include "net/http.h"

namespace {

// One row of the table. With a result of -1 the host, path and port are not compared.
struct UrlCase {
  const char* url;
  int result;
  const char* host;
  const char* path;
  int port;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of UrlCase.
// Failures then show the URL instead of the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* out) {
  *out << '"' << c.url << '"';
}

class HttpUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrl, SplitsHostPortAndPath) {
  const UrlCase& c = GetParam();
  std::array<char, kHttpHostCapacity> host;
  std::array<char, kHttpPathCapacity> path;
  // Junk in the outputs shows a part that was not written or not terminated.
  host.fill('x');
  path.fill('x');
  int port = -7;
  ASSERT_EQ(KR_Http_parseUrl(c.url, host, path, &port), c.result);
  if (c.result != 0) return;
  EXPECT_STREQ(host.data(), c.host);
  EXPECT_STREQ(path.data(), c.path);
  EXPECT_EQ(port, c.port);
}

// Ports 1 to 65534 pass; 0, 65535, negative and overflowing ones fail. A missing port means 80. An
// empty host is accepted, but a URL without a slash after the host is not. The scheme matches in
// any letter case, while the host keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrl,
    ::testing::Values(UrlCase{"http://example.org/a/b.txt", 0, "example.org", "/a/b.txt", 80},
                      UrlCase{"HTTP://Example.org:8080/x?y=1", 0, "Example.org", "/x?y=1", 8080},
                      // Without the scheme the host starts at once.
                      UrlCase{"10.0.0.1/file.dkr", 0, "10.0.0.1", "/file.dkr", 80},
                      UrlCase{"host:65534/", 0, "host", "/", 65534}, UrlCase{"host:1/p", 0, "host", "/p", 1},
                      // The port is read like atoi: trailing non-digits are ignored.
                      UrlCase{"host:81abc/p", 0, "host", "/p", 81},
                      // A colon after the first slash belongs to the path.
                      UrlCase{"host/p:99", 0, "host", "/p:99", 80},
                      // "https:" reads as a host with an empty port, which is 0.
                      UrlCase{"https://host/p", -1, "", "", 0}, UrlCase{"http:///p", 0, "", "/p", 80},
                      UrlCase{"host:65535/p", -1, "", "", 0}, UrlCase{"host:0/p", -1, "", "", 0},
                      UrlCase{"host:-80/p", -1, "", "", 0}, UrlCase{"host:abc/p", -1, "", "", 0},
                      UrlCase{"host:99999999999999999999999/p", -1, "", "", 0},
                      UrlCase{"http://host.example", -1, "", "", 0}, UrlCase{"", -1, "", "", 0}));

TEST(HttpUrlLimits, LongHostAndPathAreCutToTheirBuffers) {
  const std::string longHost(3000, 'h');
  const std::string longPath = "/" + std::string(3000, 'p');
  const std::string url = "http://" + longHost + ":8080" + longPath;
  std::array<char, kHttpHostCapacity> host;
  std::array<char, kHttpPathCapacity> path;
  int port = 0;
  ASSERT_EQ(KR_Http_parseUrl(url.c_str(), host, path, &port), 0);
  // 1023 characters plus the zero byte fill each buffer. The port is still found behind the cut
  // host, so cutting affects the copies and not the parsing.
  EXPECT_EQ(std::string(host.data()), longHost.substr(0, 1023));
  EXPECT_EQ(std::string(path.data()), longPath.substr(0, 1023));
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(KR_Http_parseUrl(nullptr, host, path, &port), -1);
  // The host still held the long name from the call before, so an empty one proves that a null URL
  // clears it.
  EXPECT_EQ(host[0], '\0');
}

// Text without a number gives 0, as does a sign not directly followed by a digit; only overflow
// gives no value. The lowest number has a magnitude one above the highest, so it cannot be read as
// a positive value and then negated.
TEST(LeadingInteger, ReadsLikeAtolButRefusesOverflow) {
  using kr::net::parseLeadingInteger;
  EXPECT_EQ(parseLeadingInteger("  \t+42xyz"), 42);
  EXPECT_EQ(parseLeadingInteger("-17"), -17);
  EXPECT_EQ(parseLeadingInteger(""), 0);
  EXPECT_EQ(parseLeadingInteger("abc"), 0);
  EXPECT_EQ(parseLeadingInteger("- 5"), 0);
  EXPECT_EQ(parseLeadingInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseLeadingInteger("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseLeadingInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseLeadingInteger("-9223372036854775809"), std::nullopt);
}

}  // namespace

/*
 * Feeds response heads from memory to the head reader, without any network, and checks the status,
 * the body length, the location and where the stream stands afterwards. The reader gives three
 * kinds of answer: status -1 with length 0 and no location for a malformed head, a valid status
 * with length -1 when the body's length cannot be known, and a valid status with a length
 * otherwise, 0 if none was announced. A table drives most cases through one test; the tests after
 * it cover the stream position, the size limits and a missing stream.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "foundation/stream.h"
#include "net/http.h"

namespace {

using kr::StreamPtr;
using namespace std::string_literals;

struct HeadResult {
  int status;
  std::int64_t length;
  std::string location;
  std::string rest;  // what the stream holds after the head
};

// Runs the reader once and gathers its results. The bytes come by value because the memory stream
// wants a writable pointer, and the copy lives until the stream is closed.
HeadResult readHead(std::string bytes) {
  StreamPtr stream(KR_Stream_openMemory(bytes.data(), bytes.size(), KR_STREAM_READ));
  std::array<char, kHttpLocationCapacity> location;
  // The location and the length start with junk that no case expects, so the reader has to set
  // both itself, also when it refuses the head.
  location.fill('x');
  HeadResult r{};
  r.length = 77;
  r.status = KR_Http_readResponseHead(stream.get(), &r.length, location);
  r.location = location.data();
  char buffer[256];
  // Drains the stream in blocks of 256 bytes until the end or an error, to show which bytes the
  // reader left for the body.
  for (std::int64_t n; (n = KR_Stream_read(stream.get(), buffer, sizeof buffer)) > 0;) {
    r.rest.append(buffer, static_cast<std::size_t>(n));
  }
  return r;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores. The bytes are a std::string so that they can hold a zero byte.
struct HeadCase {
  const char* name;
  std::string bytes;
  int status;
  std::int64_t length;
  const char* location;
};

class HttpHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HttpHead, ReadsStatusLengthAndLocation) {
  const HeadCase& c = GetParam();
  const HeadResult r = readHead(c.bytes);
  // The status is the number after the first space: two spaces before 201 still give 201, and "OK"
  // in its place gives 0, which is not an error. A negative or overflowing number gives -1.
  EXPECT_EQ(r.status, c.status);
  // Even where a length or location stood in the part already read, as with a Location before a
  // cut head, nothing of it may come out.
  if (c.status < 0) {
    // A malformed head tells nothing.
    EXPECT_EQ(r.location, "");
    EXPECT_EQ(r.length, 0);
    return;
  }
  // 0 and -1 must stay distinct: a download takes 0 as an empty body and succeeds, but fails on
  // -1.
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.location, c.location);
}

// An unknown length sticks: 5 and 5 give 5, but 5 and 6 give -1, and so does 5x followed by a good
// 5. In lengthInsideALongLine, "X-Pad: " and 8184 letters put the header name at offset 8191 of
// its line, where a reader that took lines in pieces of that size would mistake it for a line
// start. The zero-byte case needs the s suffix, since a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHead,
    ::testing::Values(
        HeadCase{"plain", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 200, 1234, ""},
        HeadCase{"anyCase", "http/1.0 404 Not Found\r\ncontent-LENGTH: 9\r\n\r\n", 404, 9, ""},
        HeadCase{"noSpaceAfterColon", "HTTP/1.1 200 OK\r\nContent-Length:1234\r\n\r\n", 200, 1234, ""},
        HeadCase{"bareLineFeeds", "HTTP/1.1 200 OK\nContent-length: 5\n\n", 200, 5, ""},
        HeadCase{"noLength", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200, 0, ""},
        HeadCase{"hugeLength", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 200, -1,
                 ""},
        HeadCase{"lengthWithoutColon", "HTTP/1.1 200 OK\r\nContent-Length 12\r\n\r\n", 200, 0, ""},
        HeadCase{"blankBeforeColonIsAnotherName", "HTTP/1.1 200 OK\r\nContent-Length : 12\r\n\r\n", 200, 0,
                 ""},
        HeadCase{"tabAfterColonAndTrailingBlanks", "HTTP/1.1 200 OK\r\nContent-Length:\t12  \r\n\r\n", 200,
                 12, ""},
        // A length is plain digits: anything else leaves the body's length unknown.
        HeadCase{"negativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 200, -1, ""},
        HeadCase{"plusSignedLength", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", 200, -1, ""},
        HeadCase{"digitsThenLetters", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 200, -1, ""},
        HeadCase{"emptyLength", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", 200, -1, ""},
        HeadCase{"listOfLengths", "HTTP/1.1 200 OK\r\nContent-Length: 12, 12\r\n\r\n", 200, -1, ""},
        HeadCase{"blankInsideLength", "HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", 200, -1, ""},
        HeadCase{"sameLengthTwice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", 200,
                 5, ""},
        HeadCase{"twoDifferentLengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                 200, -1, ""},
        HeadCase{"malformedThenGoodLength",
                 "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\nContent-Length: 5\r\n\r\n", 200, -1, ""},
        // Only the header itself counts, at the start of its line.
        HeadCase{"lengthInsideAnotherName", "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 5\r\n\r\n", 200, 0,
                 ""},
        HeadCase{"lengthNamedInAValue", "HTTP/1.1 200 OK\r\nX-Note: Content-Length: 5\r\n\r\n", 200, 0, ""},
        HeadCase{"foldedLengthLine", "HTTP/1.1 200 OK\r\n Content-Length: 5\r\n\r\n", 200, 0, ""},
        HeadCase{"lengthInsideALongLine",
                 "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(8184, 'a') + "Content-Length: 99\r\n\r\n", 200, 0,
                 ""},
        HeadCase{"location", "HTTP/1.1 302 Found\r\nLocation: http://h/x\r\n\r\n", 302, 0, "http://h/x"},
        HeadCase{"contentLocationIsNoLocation",
                 "HTTP/1.1 200 OK\r\nContent-Location: /other\r\nContent-Length: 3\r\n\r\n", 200, 3, ""},
        HeadCase{"locationBesideContentLocation",
                 "HTTP/1.1 200 OK\r\nContent-Location: /other\r\nlocation: http://h/y\r\n\r\n", 200, 0,
                 "http://h/y"},
        HeadCase{"locationInsideAnotherName", "HTTP/1.1 200 OK\r\nX-Location: http://h/z\r\n\r\n", 200, 0,
                 ""},
        // The client reads no framing: any transfer coding leaves the length unknown.
        HeadCase{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 200, -1, ""},
        HeadCase{"chunkedWithLength",
                 "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n", 200, -1, ""},
        HeadCase{"anyTransferCoding",
                 "HTTP/1.1 200 OK\r\ntransfer-encoding: identity\r\nContent-Length: 3\r\n\r\n", 200, -1, ""},
        HeadCase{"zeroByteInAHeader", "HTTP/1.1 200 OK\r\nContent-Length: 5\0junk\r\n\r\n"s, -1, 0, ""},
        HeadCase{"blankOnlyLineEndsHead", "HTTP/1.1 200 OK\r\n   \r\nContent-Length: 3\r\n\r\n", 200, 0, ""},
        HeadCase{"statusAfterFirstSpace", "HTTP/1.1  201 x\r\n\r\n", 201, 0, ""},
        HeadCase{"httpAnywhere", "XX 200 http\r\n\r\n", 200, 0, ""},
        HeadCase{"noStatusNumber", "HTTP/1.1 OK\r\n\r\n", 0, 0, ""}, HeadCase{"empty", "", -1, 0, ""},
        HeadCase{"noSpace", "HTTP/1.1\r\n\r\n", -1, 0, ""},
        HeadCase{"noHttp", "FTP 200 OK\r\n\r\n", -1, 0, ""},
        HeadCase{"statusOverflow", "HTTP/1.1 99999999999 OK\r\n\r\n", -1, 0, ""},
        HeadCase{"negativeStatus", "HTTP/1.0 -02 Found\nLocation: /y\n\n", -1, 0, ""},
        HeadCase{"minusOneStatus", "HTTP/1.1 -1 OK\r\nContent-Length: 3\r\n\r\n", -1, 0, ""},
        // The answer ends before the blank line that ends its head.
        HeadCase{"cutHead", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", -1, 0, ""},
        HeadCase{"locationThenCutHead", "HTTP/1.0 301 Found\nLocation: /y\nTTT\n", -1, 0, ""},
        HeadCase{"statusOnly", "HTTP/1.1 200 OK", -1, 0, ""}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return std::string(param.param.name); });

TEST(HttpHeadStream, StopsExactlyAtTheBody) {
  const HeadResult r = readHead("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\r\nbody\n");
  EXPECT_EQ(r.status, 200);
  // The body itself begins with a line break. A reader that skipped blank lines, or read ahead
  // without giving bytes back, would lose it. Nor is the rest cut to the announced length: seven
  // bytes remain although the head says 6.
  EXPECT_EQ(r.rest, "\r\nbody\n");
}

TEST(HttpHeadStream, LongLinesCountWholeAndOverlongHeadsOrLocationsAreRefused) {
  // A 20000-byte header is one line; the headers after it still count.
  const std::string longHeader = "X-Long: " + std::string(20000, 'a') + "\r\n";
  HeadResult r = readHead("HTTP/1.1 200 OK\r\n" + longHeader + "Content-Length: 4\r\n\r\nbody");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.rest, "body");
  // A location that fills the buffer arrives whole; one byte more would be cut, and a cut
  // location names another resource, so the head is refused.
  r = readHead("HTTP/1.1 200 OK\r\nLocation: " + std::string(1023, 'L') + "\r\n\r\n");
  // 1023 characters and the closing zero byte fill the location buffer of 1024.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.location, std::string(1023, 'L'));
  r = readHead("HTTP/1.1 200 OK\r\nLocation: " + std::string(1024, 'L') + "\r\n\r\n");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.location, "");
  // A head that never ends is refused once it passes the limit.
  const std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(kHttpMaxHeadBytes + 10, 'h') + "\r\n\r\n";
  EXPECT_EQ(readHead(endless).status, -1);
}

TEST(HttpHeadStream, MissingStreamIsMalformed) {
  std::array<char, kHttpLocationCapacity> location;
  // Starts at 5 to show that the length is reset even when there is nothing to read.
  std::int64_t length = 5;
  EXPECT_EQ(KR_Http_readResponseHead(nullptr, &length, location), -1);
  EXPECT_EQ(length, 0);
}

}  // namespace

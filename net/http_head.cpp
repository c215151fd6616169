// The response head: the status line and the headers up to the blank line before the body.
//
// The server is outside input, so the head is read strictly: a header counts only when its
// name opens the line, matched without regard to case and followed at once by the colon (a
// "Content-Location" is no "Location", an "X-Original-Content-Length" no length); a length is
// plain digits; and an answer that frames its body any other way than by an announced length
// (a "Transfer-Encoding" header) leaves the length unknown, since the client reads no framing.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/stream.h"
#include "net/decimal.h"
#include "net/http.h"

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Position of needle in text compared without regard to case, or npos.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                              [](char a, char b) { return lower(a) == lower(b); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void store(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
}

// Reads the head line by line within the head's byte budget, never past the line feed that
// ends a line, so that the stream is left at the body's first byte.
class HeadReader {
 public:
  explicit HeadReader(DataStream* stream) : stream_(stream) {}

  // One line without its line feed and trailing white space. Nothing when the stream ends
  // before the line feed (the head was cut off and the body could not be told from it), when
  // the head passes its budget, or when a line holds a zero byte.
  std::optional<std::string> next() {
    std::string line;
    std::uint8_t byte = 0;
    for (;;) {
      if (KR_Stream_readByte(stream_, &byte) != 1) return std::nullopt;
      if (++consumed_ > kHttpMaxHeadBytes || byte == 0) return std::nullopt;
      if (byte == '\n') break;
      line.push_back(static_cast<char>(byte));
    }
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    return line;
  }

 private:
  DataStream* stream_;
  std::size_t consumed_ = 0;
};

// The value of header `name` when the line is that header: what follows the colon after the
// name, without the blanks that may follow the colon.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (!equalIgnoringCase(line.substr(0, name.size()), name)) return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

// A length is one or more decimal digits and nothing else, within the 64-bit range.
std::optional<std::int64_t> plainLength(std::string_view value) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return kr::net::parseLeadingInteger(value);
}

// What the headers say about the body.
class BodyFraming {
 public:
  void lengthHeader(std::string_view value) {
    const auto length = plainLength(value);
    if (!length || (length_ && *length_ != *length)) {
      malformed_ = true;
    } else {
      length_ = length;
    }
  }
  void transferEncodingHeader() { malformed_ = true; }
  // -1 when no body length can be trusted; 0 without a length header.
  std::int64_t contentLength() const { return malformed_ ? -1 : length_.value_or(0); }

 private:
  std::optional<std::int64_t> length_;
  bool malformed_ = false;
};

std::optional<int> statusOf(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || findIgnoringCase(line, "HTTP") == std::string_view::npos)
    return std::nullopt;
  const auto code = kr::net::parseLeadingInteger(line.substr(space + 1));
  // No status is negative; one would also read as the malformed head's -1.
  if (!code || *code < 0 || *code > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*code);
}

}  // namespace

int KR_Http_readResponseHead(DataStream* connection, std::int64_t* contentLength, std::span<char> location) {
  store({}, location);
  if (contentLength != nullptr) *contentLength = 0;
  // A malformed head tells nothing: no location and no length either.
  const auto malformed = [&] {
    store({}, location);
    return -1;
  };
  if (connection == nullptr) return -1;

  HeadReader reader(connection);
  const auto statusLine = reader.next();
  if (!statusLine) return -1;
  const auto status = statusOf(*statusLine);
  if (!status) return -1;

  BodyFraming framing;
  for (;;) {
    const auto line = reader.next();
    if (!line) return malformed();
    if (line->empty()) break;
    if (const auto value = headerValue(*line, "Content-Length")) {
      framing.lengthHeader(*value);
    } else if (headerValue(*line, "Transfer-Encoding")) {
      framing.transferEncodingHeader();
    } else if (const auto target = headerValue(*line, "Location")) {
      // A cut location would name another resource: such a head is no answer to follow.
      if (!location.empty() && target->size() >= location.size()) return malformed();
      store(*target, location);
    }
  }
  if (contentLength != nullptr) *contentLength = framing.contentLength();
  return *status;
}

#include "net/http.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

#include "foundation/stream.h"
#include "net/connection_stream.h"
#include "net/decimal.h"
#include "net/tcp.h"

namespace {

constexpr char kRequestTemplate[] =
    "GET %s HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Mozilla/5.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
    "Host: %s\r\nConnection: Close\r\n\r\n";

using kr::StreamPtr;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of needle in text compared without regard to case, or npos.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                              [](char a, char b) { return lower(a) == lower(b); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// The value of a header whose name (or a text containing it) was found at `match`: what follows
// the first ':' after the match, without the blanks that may follow the colon. Nothing when no
// colon follows.
std::optional<std::string_view> headerValue(std::string_view line, std::size_t match,
                                            std::size_t nameLength) {
  const std::size_t colon = line.find(':', match + nameLength);
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

void storeCut(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
}

// Bytes that would end the request line or a header early: the URL came from the server's text.
bool hasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool writeAll(DataStream* stream, const char* data, std::size_t length) {
  while (length > 0) {
    const std::int64_t sent = KR_Stream_write(stream, data, length);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

int permyriad(std::int64_t received, std::int64_t total) {
  if (received >= total) return 10000;
  if (total <= std::numeric_limits<std::int64_t>::max() / 10000)
    return static_cast<int>(received * 10000 / total);
  return static_cast<int>(std::min<std::int64_t>(received / (total / 10000), 9999));
}

// Moves exactly `total` body bytes from the connection into the destination. False when the
// connection ends or stalls first, the callback stops it, or the destination refuses bytes.
bool copyBody(DataStream* connection, DataStream* destination, std::int64_t total,
              HttpProgressCallback progress, void* user) {
  std::array<char, kHttpChunkSize> chunk;
  std::int64_t received = 0;
  int reported = 0;
  while (received < total) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), total - received));
    const std::int64_t got = KR_Stream_read(connection, chunk.data(), want);
    if (got <= 0) return false;
    received += got;
    const int now = permyriad(received, total);
    if (progress != nullptr && now != reported) {
      reported = now;
      if (progress(user, now, received, total) < 0) return false;
    }
    if (KR_Stream_write(destination, chunk.data(), static_cast<std::size_t>(got)) != got) return false;
  }
  return true;
}

int get(const char* url, DataStream* destination, std::int64_t maxBody, HttpProgressCallback progress,
        void* user, int locationsFollowed) {
  std::array<char, kHttpHostCapacity> host;
  std::array<char, kHttpPathCapacity> path;
  int port = 0;
  if (KR_Http_parseUrl(url, host, path, &port) != 0) return 0;
  if (hasControlCharacters(host.data()) || hasControlCharacters(path.data())) return 0;

  StreamPtr connection(KR_Stream_openConnection(KR_Tcp_open(host.data(), static_cast<std::uint16_t>(port))));
  if (connection == nullptr) return 0;

  std::array<char, kHttpChunkSize> request;
  const int length =
      std::snprintf(request.data(), request.size(), kRequestTemplate, path.data(), host.data());
  if (length <= 0 || static_cast<std::size_t>(length) >= request.size()) return 0;
  if (!writeAll(connection.get(), request.data(), static_cast<std::size_t>(length))) return 0;

  std::int64_t total = 0;
  std::array<char, kHttpLocationCapacity> location;
  if (KR_Http_readResponseHead(connection.get(), &total, location) != 200) return 0;

  if (location[0] != '\0') {
    connection.reset();
    if (locationsFollowed >= kHttpMaxLocations) return 0;
    return get(location.data(), destination, maxBody, progress, user, locationsFollowed + 1);
  }
  if (total < 0) return 0;
  // Decided on the head alone: the server may hold the connection open after a few bytes.
  if (total > maxBody) return 0;
  if (progress != nullptr) progress(user, 0, 0, total);
  if (total == 0) return 1;
  return copyBody(connection.get(), destination, total, progress, user) ? 1 : 0;
}

}  // namespace

int KR_Http_get(const char* url, DataStream* destination, HttpProgressCallback progress, void* user) {
  return get(url, destination, std::numeric_limits<std::int64_t>::max(), progress, user, 0);
}

int KR_Http_getAtMost(const char* url, DataStream* destination, std::int64_t maxBodyBytes,
                      HttpProgressCallback progress, void* user) {
  return get(url, destination, maxBodyBytes, progress, user, 0);
}

int KR_Http_readResponseHead(DataStream* connection, std::int64_t* contentLength, std::span<char> location) {
  storeCut({}, location);
  if (contentLength != nullptr) *contentLength = 0;

  std::array<char, kHttpLineCapacity> line;
  std::int64_t consumed = KR_Stream_readLine(connection, line.data(), line.size());
  if (consumed < 0) return -1;
  const std::string_view status(line.data());
  const std::size_t space = status.find(' ');
  if (space == std::string_view::npos || findIgnoringCase(status, "HTTP") == std::string_view::npos)
    return -1;
  const auto code = kr::net::parseLeadingInteger(status.substr(space + 1));
  if (!code || *code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max()) return -1;

  std::size_t headBytes = static_cast<std::size_t>(consumed);
  for (;;) {
    consumed = KR_Stream_readLine(connection, line.data(), line.size());
    // A head cut off before its blank line is no answer: the body could not be told from it.
    if (consumed < 0) return -1;
    headBytes += static_cast<std::size_t>(consumed);
    if (headBytes > kHttpMaxHeadBytes) return -1;
    const std::string_view header(line.data());
    if (header.empty()) break;
    if (const std::size_t match = findIgnoringCase(header, "Content-length");
        match != std::string_view::npos) {
      const auto value = headerValue(header, match, 14);
      if (!value) continue;
      const auto number = kr::net::parseLeadingInteger(*value);
      if (contentLength != nullptr) *contentLength = number.value_or(-1);
    } else if (const std::size_t at = findIgnoringCase(header, "Location"); at != std::string_view::npos) {
      if (const auto value = headerValue(header, at, 8)) storeCut(*value, location);
    }
  }
  return static_cast<int>(*code);
}

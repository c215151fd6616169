#include "net/http.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "foundation/text.h"
#include "net/connection_stream.h"
#include "net/tcp.h"
#include "platform/clock.h"

namespace {

constexpr char kRequestTemplate[] =
    "GET %s HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Mozilla/5.0 (compatible; MSIE 5.01; Windows NT 5.0)\r\n"
    "Host: %s\r\nConnection: Close\r\n\r\n";

using kr::StreamPtr;

// One write may take only part of the data, hence the loop; a write of 0 counts as a failure, so
// it cannot spin.
bool writeAll(DataStream* stream, const char* data, std::size_t length) {
  while (length > 0) {
    const std::int64_t sent = KR_Stream_write(stream, data, length);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Progress in hundredths of a percent, rounded down: 1 of 3 bytes gives 3333.
int permyriad(std::int64_t received, std::int64_t total) {
  if (received >= total) return 10000;
  if (total <= std::numeric_limits<std::int64_t>::max() / 10000)
    return static_cast<int>(received * 10000 / total);
  // Multiplying could overflow for such a total, so the total is divided instead. The rounded-down
  // divisor can bring the quotient to 10000 before the last byte, hence the cap at 9999.
  return static_cast<int>(std::min<std::int64_t>(received / (total / 10000), 9999));
}

// The progress calls of one body: on steps of bytes or of time, never twice with one value.
class ProgressSteps {
 public:
  ProgressSteps(HttpProgressCallback progress, void* user, std::int64_t total)
      : progress_(progress), user_(user), total_(total), lastTick_(kr::platform::tickMilliseconds()) {}

  // False when the callback asks to stop.
  bool reached(std::int64_t received) {
    if (progress_ == nullptr) return true;
    const int now = permyriad(received, total_);
    if (now == reported_) return true;
    const std::uint64_t tick = kr::platform::tickMilliseconds();
    const bool due = received >= total_ || received - lastBytes_ >= kHttpProgressBytes ||
                     tick - lastTick_ >= static_cast<std::uint64_t>(kHttpProgressMs);
    if (!due) return true;
    reported_ = now;
    lastBytes_ = received;
    lastTick_ = tick;
    return progress_(user_, now, received, total_) >= 0;
  }

 private:
  HttpProgressCallback progress_;
  void* user_;
  std::int64_t total_;
  int reported_ = 0;
  std::int64_t lastBytes_ = 0;
  std::uint64_t lastTick_;
};

// Moves exactly `total` body bytes from the connection into the destination. False when the
// connection ends or stalls first, the callback stops it, the destination refuses bytes or no
// memory was available for the buffer.
bool copyBody(DataStream* connection, DataStream* destination, std::int64_t total,
              HttpProgressCallback progress, void* user) {
  const std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(KR_Mem_alloc(kHttpBodyBufferSize)),
                                                      KR_Mem_free);
  if (buffer == nullptr) return false;
  ProgressSteps steps(progress, user, total);
  std::int64_t received = 0;
  while (received < total) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kHttpBodyBufferSize, total - received));
    const std::int64_t got = KR_Stream_read(connection, buffer.get(), want);
    if (got <= 0) return false;
    if (KR_Stream_write(destination, buffer.get(), static_cast<std::size_t>(got)) != got) return false;
    received += got;
    if (!steps.reached(received)) return false;
  }
  return true;
}

// One request of a transfer; a Location answer makes the next one.
class Transfer {
 public:
  Transfer(const HttpTransferLimits& limits, HttpProgressCallback progress, void* user)
      : limits_(limits),
        deadlineTick_(limits.deadlineMs > 0
                          ? kr::platform::tickMilliseconds() + static_cast<std::uint64_t>(limits.deadlineMs)
                          : 0),
        progress_(progress),
        user_(user) {}

  int get(const char* url, DataStream* destination, int locationsFollowed) {
    std::array<char, kHttpHostCapacity> host;
    std::array<char, kHttpPathCapacity> path;
    int port = 0;
    if (KR_Http_parseUrl(url, host, path, &port) != 0) return 0;
    // The URL came from a server's text: a control character would end the request line or a
    // header early.
    if (KR_Str_hasControl(host.data()) || KR_Str_hasControl(path.data())) return 0;

    StreamPtr connection(open(host.data(), static_cast<std::uint16_t>(port)));
    if (connection == nullptr) return 0;

    std::array<char, kHttpRequestCapacity> request;
    const int length =
        std::snprintf(request.data(), request.size(), kRequestTemplate, path.data(), host.data());
    if (length <= 0 || static_cast<std::size_t>(length) >= request.size()) return 0;
    if (!writeAll(connection.get(), request.data(), static_cast<std::size_t>(length))) return 0;

    std::int64_t total = 0;
    std::array<char, kHttpLocationCapacity> location;
    if (KR_Http_readResponseHead(connection.get(), &total, location) != 200) return 0;
    // An answer whose framing cannot be trusted is not followed either.
    if (total < 0) return 0;
    if (location[0] != '\0') {
      connection.reset();
      if (locationsFollowed >= kHttpMaxLocations) return 0;
      return get(location.data(), destination, locationsFollowed + 1);
    }
    // Decided on the head alone: the server may hold the connection open after a few bytes.
    if (total > limits_.maxBodyBytes) return 0;
    if (progress_ != nullptr) progress_(user_, 0, 0, total);
    if (total == 0) return 1;
    return copyBody(connection.get(), destination, total, progress_, user_) ? 1 : 0;
  }

 private:
  // A connection whose connect and reads end by the deadline and keep the speed limit.
  DataStream* open(const char* host, std::uint16_t port) {
    int connectMs = 0;
    if (deadlineTick_ != 0) {
      const std::uint64_t now = kr::platform::tickMilliseconds();
      if (now >= deadlineTick_) return nullptr;
      // Connecting gets only what is left of the shared deadline, cut to what an int can hold.
      connectMs = static_cast<int>(std::min<std::uint64_t>(deadlineTick_ - now, INT_MAX));
    }
    // The stream owns the connection even when it cannot be made, so a null result leaves nothing
    // to close here.
    DataStream* connection = KR_Stream_openConnection(KR_Tcp_openWithin(host, port, connectMs));
    if (connection != nullptr && (deadlineTick_ != 0 || limits_.lowSpeedMs > 0) &&
        KR_Stream_paceConnection(
            connection, ConnectionPace{deadlineTick_, limits_.lowSpeedBytes, limits_.lowSpeedMs}) != 1) {
      // A stream that cannot take the limits is given up rather than read without them.
      KR_Stream_close(connection);
      return nullptr;
    }
    return connection;
  }

  HttpTransferLimits limits_;
  // An absolute tick, not a duration; 0 means no deadline.
  std::uint64_t deadlineTick_;
  HttpProgressCallback progress_;
  void* user_;
};

}  // namespace

int KR_Http_get(const char* url, DataStream* destination, HttpProgressCallback progress, void* user) {
  return KR_Http_getLimited(url, destination, HttpTransferLimits{}, progress, user);
}

int KR_Http_getAtMost(const char* url, DataStream* destination, std::int64_t maxBodyBytes,
                      HttpProgressCallback progress, void* user) {
  return KR_Http_getLimited(url, destination, HttpTransferLimits{.maxBodyBytes = maxBodyBytes}, progress,
                            user);
}

int KR_Http_getLimited(const char* url, DataStream* destination, const HttpTransferLimits& limits,
                       HttpProgressCallback progress, void* user) {
  return Transfer(limits, progress, user).get(url, destination, 0);
}

#include "net/connection_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "foundation/memory.h"
#include "platform/clock.h"

namespace {

// Receives go through a buffer of this size below the stream: reads of a few bytes (the
// response head is read byte by byte) and of body chunks are served from it, so that a large
// download needs far fewer receive calls than chunks.
constexpr std::size_t kReceiveBufferSize = 128 * 1024;

// The limits of a paced stream and the stretch of the low-speed limit that runs now.
class Pace {
 public:
  Pace(const ConnectionPace& limits, int receiveTimeoutMs, std::uint64_t now)
      : limits_(limits), receiveTimeoutMs_(receiveTimeoutMs), stretchStart_(now) {}

  // How long the next wait for data may last, or nothing when a limit has run out.
  std::optional<std::uint64_t> waitBudget(std::uint64_t now) {
    std::uint64_t budget = UINT64_MAX;
    if (limits_.deadlineTick != 0) {
      if (now >= limits_.deadlineTick) return std::nullopt;
      budget = limits_.deadlineTick - now;
    }
    if (limits_.lowSpeedMs > 0) {
      const auto stretch = static_cast<std::uint64_t>(limits_.lowSpeedMs);
      if (now - stretchStart_ >= stretch) {
        if (stretchBytes_ < limits_.lowSpeedBytes) return std::nullopt;
        stretchStart_ = now;
        stretchBytes_ = 0;
      }
      budget = std::min(budget, stretchStart_ + stretch - now);
    }
    return budget;
  }
  void received(std::int64_t bytes) { stretchBytes_ += bytes; }
  int receiveTimeoutMs() const { return receiveTimeoutMs_; }

 private:
  ConnectionPace limits_;
  int receiveTimeoutMs_;
  std::uint64_t stretchStart_;
  std::int64_t stretchBytes_ = 0;
};

struct BufferedConnection {
  TcpConnection* connection;
  std::uint8_t* buffer;
  std::size_t begin;         // first unread byte
  std::size_t end;           // one past the last received byte
  std::optional<Pace> pace;  // none: each receive waits at most the receive time-out, nothing more
};

// The TCP calls move at most INT_MAX bytes at a time; the caller loops for the rest.
int clampLength(std::size_t length) {
  return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

// One receive under the pace: waits for data in steps that end no later than the deadline, the
// end of the low-speed stretch or the receive time-out since the wait began.
int pacedReceive(BufferedConnection& self, void* buffer, int size) {
  Pace& pace = *self.pace;
  const std::uint64_t waitStart = kr::platform::tickMilliseconds();
  for (;;) {
    const std::uint64_t now = kr::platform::tickMilliseconds();
    const auto budget = pace.waitBudget(now);
    if (!budget) return -1;
    const std::uint64_t silent = now - waitStart;
    const auto receiveLimit = static_cast<std::uint64_t>(std::max(pace.receiveTimeoutMs(), 1));
    if (silent >= receiveLimit) return -1;
    // At least a millisecond: a wait of none would spin until the point it waits for.
    const std::uint64_t wait = std::min({*budget, receiveLimit - silent, std::uint64_t{INT_MAX}});
    const int ready =
        KR_Tcp_waitReadable(self.connection, static_cast<int>(std::max<std::uint64_t>(wait, 1)));
    if (ready < 0) return -1;
    if (ready == 0) continue;
    const int got = KR_Tcp_recv(self.connection, buffer, size);
    if (got > 0) pace.received(got);
    return got;
  }
}

int receive(BufferedConnection& self, void* buffer, int size) {
  return self.pace ? pacedReceive(self, buffer, size) : KR_Tcp_recv(self.connection, buffer, size);
}

void closeConnection(void* handle) {
  auto* self = static_cast<BufferedConnection*>(handle);
  KR_Tcp_close(self->connection);
  KR_Mem_free(self->buffer);
  KR_Mem_free(self);
}

std::int64_t readConnection(void* handle, void* buffer, std::size_t length) {
  auto* self = static_cast<BufferedConnection*>(handle);
  if (self->begin == self->end) {
    if (length >= kReceiveBufferSize) {
      const int got = receive(*self, buffer, clampLength(length));
      return got < 0 ? -1 : got;
    }
    const int got = receive(*self, self->buffer, static_cast<int>(kReceiveBufferSize));
    if (got <= 0) return got < 0 ? -1 : 0;
    self->begin = 0;
    self->end = static_cast<std::size_t>(got);
  }
  const std::size_t n = std::min(length, self->end - self->begin);
  std::memcpy(buffer, self->buffer + self->begin, n);
  self->begin += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t writeConnection(void* handle, const void* data, std::size_t length) {
  const int sent =
      KR_Tcp_send(static_cast<BufferedConnection*>(handle)->connection, data, clampLength(length));
  return sent < 0 ? -1 : sent;
}

}  // namespace

DataStream* KR_Stream_openConnection(TcpConnection* connection) {
  if (connection == nullptr) return nullptr;
  auto* self = static_cast<BufferedConnection*>(KR_Mem_alloc(sizeof(BufferedConnection)));
  auto* buffer = static_cast<std::uint8_t*>(KR_Mem_alloc(kReceiveBufferSize));
  if (self == nullptr || buffer == nullptr) {
    KR_Mem_free(self);
    KR_Mem_free(buffer);
    KR_Tcp_close(connection);
    return nullptr;
  }
  *self = BufferedConnection{connection, buffer, 0, 0, std::nullopt};
  DataStreamOperations ops;
  ops.close = closeConnection;
  ops.read = readConnection;
  ops.write = writeConnection;
  return KR_Stream_attach(KR_STREAM_CONNECTION, self, ops);
}

int KR_Stream_paceConnection(DataStream* stream, const ConnectionPace& pace) {
  if (stream == nullptr || stream->handle == nullptr || stream->close != closeConnection) return 0;
  auto* self = static_cast<BufferedConnection*>(stream->handle);
  self->pace.emplace(pace, KR_Tcp_timeouts().receiveMs, kr::platform::tickMilliseconds());
  return 1;
}

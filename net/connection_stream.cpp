#include "net/connection_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/memory.h"

namespace {

// Receives go through a buffer of this size below the stream: reads of a few bytes (the
// response head is read byte by byte) and of body chunks are served from it, so that a large
// download needs far fewer receive calls than chunks.
constexpr std::size_t kReceiveBufferSize = 128 * 1024;

struct BufferedConnection {
  TcpConnection* connection;
  std::uint8_t* buffer;
  std::size_t begin;  // first unread byte
  std::size_t end;    // one past the last received byte
};

// The TCP calls move at most INT_MAX bytes at a time; the caller loops for the rest.
int clampLength(std::size_t length) {
  return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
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
      const int got = KR_Tcp_recv(self->connection, buffer, clampLength(length));
      return got < 0 ? -1 : got;
    }
    const int got = KR_Tcp_recv(self->connection, self->buffer, static_cast<int>(kReceiveBufferSize));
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
  *self = BufferedConnection{connection, buffer, 0, 0};
  DataStreamOperations ops;
  ops.close = closeConnection;
  ops.read = readConnection;
  ops.write = writeConnection;
  return KR_Stream_attach(KR_STREAM_CONNECTION, self, ops);
}

#include "net/connection_stream.h"

#include <algorithm>
#include <climits>

namespace {

// The TCP calls move at most INT_MAX bytes at a time; the caller loops for the rest.
int clampLength(std::size_t length) {
  return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

void closeConnection(void* handle) {
  KR_Tcp_close(static_cast<TcpConnection*>(handle));
}

std::int64_t readConnection(void* handle, void* buffer, std::size_t length) {
  const int got = KR_Tcp_recv(static_cast<TcpConnection*>(handle), buffer, clampLength(length));
  return got < 0 ? -1 : got;
}

std::int64_t writeConnection(void* handle, const void* data, std::size_t length) {
  const int sent = KR_Tcp_send(static_cast<TcpConnection*>(handle), data, clampLength(length));
  return sent < 0 ? -1 : sent;
}

}  // namespace

DataStream* KR_Stream_openConnection(TcpConnection* connection) {
  if (connection == nullptr) return nullptr;
  DataStreamOperations ops;
  ops.close = closeConnection;
  ops.read = readConnection;
  ops.write = writeConnection;
  return KR_Stream_attach(KR_STREAM_CONNECTION, connection, ops);
}

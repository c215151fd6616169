/*
 * Opens outgoing TCP connections and moves bytes over them through the socket calls of
 * kr::platform. An open resolves the host, creates the socket, connects it and sets its time-outs;
 * when one of these steps fails the record is released, so the caller gets a connected record or
 * null. The time-outs are shared by the whole process and read at each open, so a change leaves
 * connections that are already open as they are. The caller owns the record until KR_Tcp_close.
 */
#include "net/tcp.h"

#include <atomic>

#include "foundation/memory.h"
#include "kr_settings.h"

namespace {

std::atomic<int> g_connectTimeoutMs{kr::settings::kConnectTimeoutMs};
std::atomic<int> g_receiveTimeoutMs{kr::settings::kReceiveTimeoutMs};

bool usable(const TcpConnection* connection, const void* buffer, int size) {
  return connection != nullptr && connection->socket != kr::platform::kInvalidSocket && buffer != nullptr &&
         size > 0;
}

std::optional<std::uint32_t> resolve(const char* host) {
  if (auto dotted = kr::platform::parseDottedAddress(host)) return dotted;
  return kr::platform::resolveHostName(host);
}

bool connect(TcpConnection& connection, TcpTimeouts timeouts) {
  connection.socket = kr::platform::openTcpSocket();
  if (connection.socket == kr::platform::kInvalidSocket) return false;
  if (!kr::platform::connectSocket(connection.socket, connection.address, connection.port,
                                   timeouts.connectMs) ||
      !kr::platform::setSocketTimeouts(connection.socket, timeouts.receiveMs, timeouts.receiveMs)) {
    // The handle is reset after the close because KR_Tcp_openWithin then hands the same record to
    // KR_Tcp_close, which would otherwise pass on a handle that is already closed.
    kr::platform::closeSocket(connection.socket);
    connection.socket = kr::platform::kInvalidSocket;
    return false;
  }
  return true;
}

}  // namespace

TcpTimeouts KR_Tcp_timeouts() {
  return TcpTimeouts{g_connectTimeoutMs.load(), g_receiveTimeoutMs.load()};
}

void KR_Tcp_setTimeouts(TcpTimeouts timeouts) {
  g_connectTimeoutMs = timeouts.connectMs;
  g_receiveTimeoutMs = timeouts.receiveMs;
}

TcpConnection* KR_Tcp_open(const char* host, std::uint16_t port) {
  return KR_Tcp_openWithin(host, port, KR_Tcp_timeouts().connectMs);
}

TcpConnection* KR_Tcp_openWithin(const char* host, std::uint16_t port, int connectTimeoutMs) {
  TcpTimeouts timeouts = KR_Tcp_timeouts();
  // The limit can shorten the shared time-out but not lengthen it. With 5000 ms configured, 1200
  // gives 1200, while 9000, 0 or a negative value leaves 5000.
  if (connectTimeoutMs > 0 && connectTimeoutMs < timeouts.connectMs) timeouts.connectMs = connectTimeoutMs;
  auto* connection = static_cast<TcpConnection*>(KR_Mem_alloc(sizeof(TcpConnection)));
  if (connection == nullptr) return nullptr;
  *connection = TcpConnection{0, port, 1, kr::platform::kInvalidSocket};
  // No host means no server: address 0 would reach this machine itself.
  const auto address = host != nullptr ? resolve(host) : std::nullopt;
  if (address) connection->address = *address;
  if (!address || !kr::platform::startSockets() || !connect(*connection, timeouts)) {
    KR_Tcp_close(connection);
    return nullptr;
  }
  return connection;
}

void KR_Tcp_close(TcpConnection* connection) {
  if (connection == nullptr) return;
  kr::platform::closeSocket(connection->socket);
  KR_Mem_free(connection);
}

int KR_Tcp_recv(TcpConnection* connection, void* buffer, int size) {
  if (!usable(connection, buffer, size)) return 0;
  return static_cast<int>(
      kr::platform::receiveSocket(connection->socket, buffer, static_cast<std::size_t>(size)));
}

int KR_Tcp_waitReadable(TcpConnection* connection, int timeoutMs) {
  if (connection == nullptr || connection->socket == kr::platform::kInvalidSocket) return -1;
  return kr::platform::waitReadable(connection->socket, timeoutMs);
}

int KR_Tcp_send(TcpConnection* connection, const void* data, int length) {
  if (!usable(connection, data, length)) return 0;
  return static_cast<int>(
      kr::platform::sendSocket(connection->socket, data, static_cast<std::size_t>(length)));
}

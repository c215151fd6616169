// Outgoing IPv4 TCP connections to the update server, used through a connection DataStream.
//
// Unlike a bare blocking socket, every connection waits at most the connect time-out for the
// server to accept it and at most the receive time-out for each piece of data, so that a silent
// or unreachable server ends a transfer instead of holding its worker thread for ever.
#pragma once

#include <cstdint>

#include "platform/socket.h"

struct TcpConnection {
  std::uint32_t address;  // IPv4, network byte order; 0 when the host name is null
  std::uint16_t port;     // host byte order
  std::int32_t blocking;  // 1: the socket is used in blocking mode (always)
  kr::platform::SocketHandle socket;
};

struct TcpTimeouts {
  int connectMs;
  int receiveMs;  // also bounds each send
};

// The time-outs of connections opened from now on. They start as the build settings
// kConnectTimeoutMs and kReceiveTimeoutMs; tests shorten them.
TcpTimeouts KR_Tcp_timeouts();
void KR_Tcp_setTimeouts(TcpTimeouts timeouts);

// host: a dotted IPv4 address (used without a name lookup) or a host name; null fails. A connected
// connection, or null when allocation, resolution or the connect fails (nothing stays open).
TcpConnection* KR_Tcp_open(const char* host, std::uint16_t port);
// KR_Tcp_open waiting at most connectTimeoutMs (when shorter than the connect time-out) for the
// server to accept: a transfer with a deadline connects within what is left of it.
TcpConnection* KR_Tcp_openWithin(const char* host, std::uint16_t port, int connectTimeoutMs);
// Closes the socket if it is open and releases the record; null is ignored.
void KR_Tcp_close(TcpConnection* connection);
// Bytes received, 0 when the peer has closed, -1 on an error or time-out. 0 without a call
// when the connection, its socket or the buffer is missing or the size is 0.
int KR_Tcp_recv(TcpConnection* connection, void* buffer, int size);
// Waits at most timeoutMs for a receive that would not block: 1 when data or the peer's close is
// there, 0 when the wait ran out, -1 on an error or without a connection.
int KR_Tcp_waitReadable(TcpConnection* connection, int timeoutMs);
// Bytes sent or -1; 0 without a call under the same conditions as KR_Tcp_recv.
int KR_Tcp_send(TcpConnection* connection, const void* data, int length);

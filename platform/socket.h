// Outgoing IPv4 TCP sockets: name resolution, connect with a time-out, blocking send and receive.
//
// Handles are plain integers; kInvalidSocket stands for "no socket" on every backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kr::platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Starts the OS socket library once per process (a no-op where none is needed). True when usable.
bool startSockets();

// A dotted IPv4 text as inet_addr reads it; the address in network byte order, or nothing.
std::optional<std::uint32_t> parseDottedAddress(const char* host);
// The first IPv4 address the resolver gives for a host name, in network byte order, or nothing.
std::optional<std::uint32_t> resolveHostName(const char* host);

SocketHandle openTcpSocket();
// Connects to address:port (address in network byte order, port in host order), waiting at most
// timeoutMs milliseconds (0 or less: as long as the OS lets it). The socket is in blocking mode
// afterwards, whatever happened.
bool connectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs);
bool setSocketBlocking(SocketHandle socket, bool blocking);
// Limits each receive and each send to timeoutMs milliseconds (0 or less: no limit).
bool setSocketTimeouts(SocketHandle socket, int receiveTimeoutMs, int sendTimeoutMs);
// Waits at most timeoutMs milliseconds (0 or less: does not wait) until a receive would not block:
// 1 when data or the peer's close is there, 0 when the wait ran out, -1 on an error.
int waitReadable(SocketHandle socket, int timeoutMs);
// Bytes received, 0 when the peer has closed, -1 on an error or when the receive time-out ran out.
long receiveSocket(SocketHandle socket, void* buffer, std::size_t size);
// Bytes sent or -1. A peer that has gone away gives -1, never a signal.
long sendSocket(SocketHandle socket, const void* data, std::size_t length);
void closeSocket(SocketHandle socket);

}  // namespace kr::platform

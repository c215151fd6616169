#include "platform/socket.h"

// Winsock before windows.h, which would bring the older winsock.h along.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

namespace kr::platform {
namespace {

SOCKET nativeHandle(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

// Winsock takes its time-outs as a DWORD of milliseconds (0: none).
bool setTimeoutOption(SOCKET s, int option, int timeoutMs) {
  const DWORD value = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
  return setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

int selectOn(SOCKET s, bool forWrite, int timeoutMs, bool forever) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  // A failed connect shows in the exception set, not the write set.
  const int ready = forWrite ? select(0, nullptr, &set, &failed, forever ? nullptr : &limit)
                             : select(0, &set, nullptr, nullptr, forever ? nullptr : &limit);
  if (ready <= 0) return ready;
  return FD_ISSET(s, &set) ? 1 : -1;
}

}  // namespace

bool startSockets() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

std::optional<std::uint32_t> parseDottedAddress(const char* host) {
  if (host == nullptr) return std::nullopt;
  const unsigned long address = inet_addr(host);
  // inet_addr cannot tell 255.255.255.255 from a failure; neither could the callers ever connect to it.
  if (address == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

std::optional<std::uint32_t> resolveHostName(const char* host) {
  if (host == nullptr || *host == '\0' || !startSockets()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr) return std::nullopt;
  std::optional<std::uint32_t> result;
  for (const addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in ipv4{};
      std::memcpy(&ipv4, a->ai_addr, sizeof ipv4);
      result = static_cast<std::uint32_t>(ipv4.sin_addr.s_addr);
      break;
    }
  }
  freeaddrinfo(answer);
  return result;
}

// Not inherited by the programs the tool starts.
SocketHandle openTcpSocket() {
  if (!startSockets()) return kInvalidSocket;
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool connectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs) {
  const SOCKET s = nativeHandle(socket);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  if (!setSocketBlocking(socket, false)) return false;
  bool connected = connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK)
    connected = selectOn(s, true, timeoutMs, timeoutMs <= 0) > 0;
  const bool blocking = setSocketBlocking(socket, true);
  return connected && blocking;
}

bool setSocketBlocking(SocketHandle socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(nativeHandle(socket), FIONBIO, &nonBlocking) == 0;
}

bool setSocketTimeouts(SocketHandle socket, int receiveTimeoutMs, int sendTimeoutMs) {
  const SOCKET s = nativeHandle(socket);
  return setTimeoutOption(s, SO_RCVTIMEO, receiveTimeoutMs) &&
         setTimeoutOption(s, SO_SNDTIMEO, sendTimeoutMs);
}

int waitReadable(SocketHandle socket, int timeoutMs) {
  const int ready = selectOn(nativeHandle(socket), false, timeoutMs > 0 ? timeoutMs : 0, false);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

// The receive limit is waited for here as well: not every Winsock (wine's among them) ends a
// blocking receive when SO_RCVTIMEO runs out.
long receiveSocket(SocketHandle socket, void* buffer, std::size_t size) {
  const SOCKET s = nativeHandle(socket);
  DWORD limitMs = 0;
  int length = sizeof limitMs;
  if (size > 0 && getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&limitMs), &length) == 0 &&
      limitMs > 0 && selectOn(s, false, static_cast<int>(limitMs), false) <= 0)
    return -1;
  const int want = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  const int got = recv(s, static_cast<char*>(buffer), want, 0);
  return got == SOCKET_ERROR ? -1 : got;
}

// Winsock never raises a signal for a peer that went away: the send fails.
long sendSocket(SocketHandle socket, const void* data, std::size_t length) {
  const int want = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  const int sent = send(nativeHandle(socket), static_cast<const char*>(data), want, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) closesocket(nativeHandle(socket));
}

}  // namespace kr::platform

/*
 * Wraps the IPv4 TCP calls of Linux behind plain handles and return values. A caller gets an
 * address from parseDottedAddress or resolveHostName, opens a socket, and passes both to
 * connectSocket, which leaves the socket blocking for the transfers that follow. Addresses stay in
 * network byte order throughout, while ports come in host order. Waits and transfers that a signal
 * interrupts are started again.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kr::platform {
namespace {

int nativeHandle(SocketHandle socket) {
  return static_cast<int>(socket);
}

// Zero or less leaves `tv` at zero, which the kernel takes as no timeout. 1500 ms becomes 1 s and
// 500000 us.
bool setTimeoutOption(int fd, int option, int timeoutMs) {
  struct timeval tv {};
  if (timeoutMs > 0) {
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  }
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Waits for a non-blocking connect to finish; true when it succeeded.
bool awaitConnect(int fd, int timeoutMs) {
  struct pollfd pfd {};
  pfd.fd = fd;
  pfd.events = POLLOUT;
  int ready;
  do {
    // Zero or less waits without limit, as poll does for -1.
    ready = poll(&pfd, 1, timeoutMs > 0 ? timeoutMs : -1);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // A failed connect makes the socket writable too; only SO_ERROR tells the two apart.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

}  // namespace

bool startSockets() {
  return true;
}

std::optional<std::uint32_t> parseDottedAddress(const char* host) {
  if (host == nullptr) return std::nullopt;
  const in_addr_t address = inet_addr(host);
  // inet_addr cannot tell 255.255.255.255 from a failure; neither could the callers ever connect to it.
  if (address == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

// Takes the first IPv4 address in the resolver's order; nullopt for a null or empty name or a
// failed lookup.
std::optional<std::uint32_t> resolveHostName(const char* host) {
  if (host == nullptr || *host == '\0') return std::nullopt;
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* answer = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr) return std::nullopt;
  std::optional<std::uint32_t> result;
  for (const struct addrinfo* a = answer; a != nullptr; a = a->ai_next) {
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

SocketHandle openTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? kInvalidSocket : SocketHandle{fd};
}

bool connectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs) {
  const int fd = nativeHandle(socket);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  if (!setSocketBlocking(socket, false)) return false;
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  // An interrupted connect goes on in the background, so it is awaited like one in progress
  // instead of being called again.
  if (!connected && (errno == EINPROGRESS || errno == EINTR)) connected = awaitConnect(fd, timeoutMs);
  // Runs after a failed connect as well. A socket that cannot be made blocking again counts as not
  // connected.
  const bool blocking = setSocketBlocking(socket, true);
  return connected && blocking;
}

bool setSocketBlocking(SocketHandle socket, bool blocking) {
  const int fd = nativeHandle(socket);
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // Skips the second system call when the mode is already right.
  return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

bool setSocketTimeouts(SocketHandle socket, int receiveTimeoutMs, int sendTimeoutMs) {
  const int fd = nativeHandle(socket);
  return setTimeoutOption(fd, SO_RCVTIMEO, receiveTimeoutMs) &&
         setTimeoutOption(fd, SO_SNDTIMEO, sendTimeoutMs);
}

// Gives 1 when readable, 0 on timeout and -1 on error. Unlike in awaitConnect, a timeout of zero
// or less only looks and does not wait. A connection closed by the peer also counts as readable;
// receiveSocket then returns 0.
int waitReadable(SocketHandle socket, int timeoutMs) {
  struct pollfd pfd {};
  pfd.fd = nativeHandle(socket);
  pfd.events = POLLIN;
  int ready;
  do {
    ready = poll(&pfd, 1, timeoutMs > 0 ? timeoutMs : 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

long receiveSocket(SocketHandle socket, void* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::recv(nativeHandle(socket), buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<long>(got);
}

// May take fewer than `length` bytes, so the result must be checked. MSG_NOSIGNAL turns a closed
// connection into a -1 here instead of a SIGPIPE that would by default end the process.
long sendSocket(SocketHandle socket, const void* data, std::size_t length) {
  ssize_t sent;
  do {
    sent = ::send(nativeHandle(socket), data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) ::close(nativeHandle(socket));
}

}  // namespace kr::platform

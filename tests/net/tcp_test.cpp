#include "net/tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace {

using kr::test::LoopbackServer;
using kr::test::TempDir;

struct TcpCloser {
  void operator()(TcpConnection* c) const { KR_Tcp_close(c); }
};
using TcpPtr = std::unique_ptr<TcpConnection, TcpCloser>;

// The process's open descriptors; on Windows, where sockets are handles among many that the
// system's own threads open and close, nothing is counted.
std::size_t openDescriptors() {
  std::size_t n = 0;
#if !defined(_WIN32)
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
#endif
  return n;
}

// Short waits so that no test lingers; restored for the next test.
class Tcp : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KR_Tcp_timeouts();
    KR_Tcp_setTimeouts(TcpTimeouts{1000, 300});
  }
  void TearDown() override { KR_Tcp_setTimeouts(saved_); }

  // Sends a request line so that the raw server answers with NAME.raw.
  static void requestRaw(TcpConnection* c, const std::string& name) {
    // The name goes out without its suffix: "hello" here is answered from hello.raw.
    const std::string request = "GET /" + name + " HTTP/1.1\r\n\r\n";
    ASSERT_EQ(KR_Tcp_send(c, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
  }

  TempDir dir_;
  TcpTimeouts saved_{};
};

TEST_F(Tcp, DottedAddressAndHostNameBothConnect) {
  kr::test::writeFile(dir_ / "hello.raw", "hi");
  LoopbackServer server(LoopbackServer::Mode::kRaw, dir_.path());
  ASSERT_TRUE(server.listening());
  const auto port = static_cast<std::uint16_t>(server.port());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TcpPtr c(KR_Tcp_open(host, port));
    ASSERT_NE(c, nullptr);
    // The address is kept in network byte order, so its bytes in memory are 127, 0, 0, 1 on any
    // host.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c->address);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(c->port, port);
    EXPECT_EQ(c->blocking, 1);
    requestRaw(c.get(), "hello");
    char buffer[16] = {};
    int got = 0;
    // A receive may give fewer bytes than asked for. After one byte the loop asks for one more,
    // and at two it stops without another call.
    for (int n; got < 2 && (n = KR_Tcp_recv(c.get(), buffer + got, 2 - got)) > 0;) got += n;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "hi");
    // The raw server closes after its answer: the peer's close reads as 0, not as an error.
    EXPECT_EQ(KR_Tcp_recv(c.get(), buffer, sizeof buffer), 0);
  }
}

TEST_F(Tcp, FailuresGiveNullAndLeaveNoSocketOpen) {
  int freePort;
  {
    // The inner scope ends the server before the connect below, so its port is known but nobody
    // listens on it.
    LoopbackServer gone(LoopbackServer::Mode::kRaw, dir_.path());
    ASSERT_TRUE(gone.listening());
    freePort = gone.port();
  }
  // Counted after the server is gone, so that its own sockets do not blur the comparison.
  const std::size_t before = openDescriptors();
  EXPECT_EQ(KR_Tcp_open("no-such-host.invalid", 80), nullptr);
  EXPECT_EQ(KR_Tcp_open("", 80), nullptr);
  EXPECT_EQ(KR_Tcp_open(nullptr, 80), nullptr);
  EXPECT_EQ(KR_Tcp_open("127.0.0.1", static_cast<std::uint16_t>(freePort)), nullptr);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Tcp, CallsWithoutConnectionBufferOrSizeDoNothing) {
  kr::test::writeFile(dir_ / "x.raw", "data");
  LoopbackServer server(LoopbackServer::Mode::kRaw, dir_.path());
  ASSERT_TRUE(server.listening());
  TcpPtr c(KR_Tcp_open("127.0.0.1", static_cast<std::uint16_t>(server.port())));
  ASSERT_NE(c, nullptr);
  char buffer[4];
  EXPECT_EQ(KR_Tcp_recv(nullptr, buffer, 4), 0);
  EXPECT_EQ(KR_Tcp_send(nullptr, buffer, 4), 0);
  EXPECT_EQ(KR_Tcp_send(c.get(), nullptr, 4), 0);
  EXPECT_EQ(KR_Tcp_recv(c.get(), nullptr, 4), 0);
  // A size of 0 must not reach recv: the server has sent nothing yet, so a real call would block
  // until the receive time-out and give -1.
  EXPECT_EQ(KR_Tcp_recv(c.get(), buffer, 0), 0);
  // A negative size would turn into a huge one if it were converted to an unsigned length.
  EXPECT_EQ(KR_Tcp_recv(c.get(), buffer, -5), 0);
  KR_Tcp_close(nullptr);
}

TEST_F(Tcp, SilentServerEndsAReceiveWithinTheTimeout) {
  kr::test::writeFile(dir_ / "stall.raw", "");
  kr::test::writeFile(dir_ / "stall.stall", "");
  LoopbackServer server(LoopbackServer::Mode::kRaw, dir_.path());
  ASSERT_TRUE(server.listening());
  TcpPtr c(KR_Tcp_open("127.0.0.1", static_cast<std::uint16_t>(server.port())));
  ASSERT_NE(c, nullptr);
  requestRaw(c.get(), "stall");
  char buffer[8];
  const auto start = std::chrono::steady_clock::now();
  // -1 means that the connection stayed open without data; a close by the server would read as 0.
  EXPECT_EQ(KR_Tcp_recv(c.get(), buffer, sizeof buffer), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call really waited; it lies below the 300 ms time-out to allow
  // for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(Tcp, ServerThatNeverAcceptsEndsTheConnectWithinTheTimeout) {
  KR_Tcp_setTimeouts(TcpTimeouts{300, 300});
  LoopbackServer server(LoopbackServer::Mode::kSilent, dir_.path());
  ASSERT_TRUE(server.listening());
  const auto port = static_cast<std::uint16_t>(server.port());
  // The first connects fill the backlog; after that the SYNs go unanswered.
  std::vector<TcpPtr> held;
  bool failed = false;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8 && !failed; ++i) {
    TcpPtr c(KR_Tcp_open("127.0.0.1", port));
    // Must be read before the move below, which leaves c null in either case. Keeping the
    // connections in held stops them from freeing their places in the backlog.
    failed = c == nullptr;
    held.push_back(std::move(c));
  }
  EXPECT_TRUE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

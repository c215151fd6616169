// Test HTTP servers on 127.0.0.1: python's http.server over a folder, or a raw server that sends
// hand-made answers (see loopback_http.py next to this header). The server process ends with
// the object, or with the test program if that dies first.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "platform/socket.h"

namespace kr::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("kr-test-" + std::to_string(entropy()) + std::to_string(entropy()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
// Makes FOLDER.zip beside `folder` through the bridge below, with the zip command on the Linux
// side, its entries named from inside the folder; false when it was not made.
inline bool zipFolder(const std::filesystem::path& folder) {
  const std::string bridgeText = readFile(KR_LOOPBACK_BRIDGE_PORT_FILE);
  const int bridgePort = bridgeText.empty() ? 0 : std::stoi(bridgeText);
  const auto loopback = kr::platform::parseDottedAddress("127.0.0.1");
  if (bridgePort <= 0 || !loopback || !kr::platform::startSockets()) return false;
  const kr::platform::SocketHandle bridge = kr::platform::openTcpSocket();
  if (bridge == kr::platform::kInvalidSocket) return false;
  std::string answer;
  if (kr::platform::connectSocket(bridge, *loopback, static_cast<std::uint16_t>(bridgePort), 20000)) {
    const auto folderText = folder.u8string();
    const std::string request = "zip 0 " + std::string(folderText.begin(), folderText.end()) + "\n";
    if (kr::platform::sendSocket(bridge, request.data(), request.size()) ==
        static_cast<long>(request.size())) {
      char c = 0;
      while (kr::platform::receiveSocket(bridge, &c, 1) == 1 && c != '\n') answer.push_back(c);
    }
  }
  kr::platform::closeSocket(bridge);
  return answer == "1";
}

// The Windows tests cannot start python: the Linux side of the test run keeps a bridge
// (loopback_bridge.py, the ctest fixture "loopback_bridge") that starts each server for them and
// ends it when the connection to it closes. Its port is in the file KR_LOOPBACK_BRIDGE_PORT_FILE.
class LoopbackServer {
 public:
  enum class Mode { kStatic, kRaw, kSilent, kSlow };

  // port 0 lets the system choose. listening() is false when the port was taken.
  LoopbackServer(Mode mode, const std::filesystem::path& root, int port = 0) {
    const std::string bridgeText = readFile(KR_LOOPBACK_BRIDGE_PORT_FILE);
    const int bridgePort = bridgeText.empty() ? 0 : std::stoi(bridgeText);
    const auto loopback = kr::platform::parseDottedAddress("127.0.0.1");
    if (bridgePort <= 0 || !loopback || !kr::platform::startSockets()) return;
    control_ = kr::platform::openTcpSocket();
    if (control_ == kr::platform::kInvalidSocket ||
        !kr::platform::connectSocket(control_, *loopback, static_cast<std::uint16_t>(bridgePort), 20000))
      return;
    const auto rootText = root.u8string();
    const std::string request = std::string(modeName(mode)) + " " + std::to_string(port) + " " +
                                std::string(rootText.begin(), rootText.end()) + "\n";
    if (kr::platform::sendSocket(control_, request.data(), request.size()) !=
        static_cast<long>(request.size()))
      return;
    std::string answer;
    char c = 0;
    while (kr::platform::receiveSocket(control_, &c, 1) == 1 && c != '\n') answer.push_back(c);
    port_ = answer.empty() ? 0 : std::stoi(answer);
  }
  // Returns once the server has ended: its port is free again then.
  ~LoopbackServer() {
    if (control_ == kr::platform::kInvalidSocket) return;
    kr::platform::sendSocket(control_, "end\n", 4);
    char c = 0;
    while (kr::platform::receiveSocket(control_, &c, 1) == 1) {
    }
    kr::platform::closeSocket(control_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }

 private:
  static const char* modeName(Mode mode) {
    switch (mode) {
      case Mode::kRaw:
        return "raw";
      case Mode::kSilent:
        return "silent";
      case Mode::kSlow:
        return "slow";
      default:
        return "static";
    }
  }

  kr::platform::SocketHandle control_ = kr::platform::kInvalidSocket;
  int port_ = 0;
};
#else
class LoopbackServer {
 public:
  enum class Mode { kStatic, kRaw, kSilent, kSlow };

  // port 0 lets the system choose. listening() is false when the port was taken.
  LoopbackServer(Mode mode, const std::filesystem::path& root, int port = 0) {
    const auto script = std::filesystem::path(__FILE__).parent_path() / "loopback_http.py";
    const auto portFile = control_.path() / "port";
    const std::string command = "exec python3 '" + script.string() + "' " + modeName(mode) + " '" +
                                root.string() + "' '" + portFile.string() + "' " + std::to_string(port) +
                                " >/dev/null";
    process_ = popen(command.c_str(), "w");
    if (process_ == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = readFile(portFile);
    port_ = text.empty() ? 0 : std::stoi(text);
  }
  ~LoopbackServer() {
    if (process_ != nullptr) pclose(process_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }

 private:
  static const char* modeName(Mode mode) {
    switch (mode) {
      case Mode::kRaw:
        return "raw";
      case Mode::kSilent:
        return "silent";
      case Mode::kSlow:
        return "slow";
      default:
        return "static";
    }
  }

  TempDir control_;
  std::FILE* process_ = nullptr;
  int port_ = 0;
};

#endif

}  // namespace kr::test

// python-dbusmock's logind on a private system bus (see logind_stand_in.py next to this header),
// and the inhibitors it holds. The system's python runs it: python3-dbusmock is a Debian package. While a
// StandInLogind lives, the process's system bus is that private one; the bus goes with the object.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace kr::test {

class StandInLogind {
 public:
  // Without logind: the private bus alone, where nobody answers for logind.
  explicit StandInLogind(bool withLogind = true) {
    const auto addressFile = control_.path() / "address";
    const std::string command = "exec /usr/bin/python3 '" + script().string() + "' serve '" +
                                addressFile.string() + "'" + (withLogind ? "" : " bus-only");
    process_ = popen(command.c_str(), "w");
    if (process_ == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(addressFile) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    address_ = readFile(addressFile);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    if (!address_.empty()) setenv(kVariable, address_.c_str(), 1);
  }
  ~StandInLogind() {
    if (previous_.empty()) {
      unsetenv(kVariable);
    } else {
      setenv(kVariable, previous_.c_str(), 1);
    }
    if (process_ != nullptr) pclose(process_);
  }
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  bool running() const { return !address_.empty(); }

  // "what|who|why|mode" of every inhibitor held.
  std::vector<std::string> inhibitors() const {
    std::vector<std::string> lines;
    const std::string command = "/usr/bin/python3 '" + script().string() + "' list '" + address_ + "'";
    std::FILE* list = popen(command.c_str(), "r");
    if (list == nullptr) return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, list) != nullptr) {
      std::string line = buffer;
      while (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    pclose(list);
    return lines;
  }

 private:
  static constexpr const char* kVariable = "DBUS_SYSTEM_BUS_ADDRESS";
  static std::filesystem::path script() {
    return std::filesystem::path(__FILE__).parent_path() / "logind_stand_in.py";
  }

  TempDir control_;
  std::FILE* process_ = nullptr;
  std::string address_;
  std::string previous_;
};

}  // namespace kr::test

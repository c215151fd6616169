// A fresh directory for one test's files, removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace kr::test {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device seed;
    const auto base = std::filesystem::path(testing::TempDir());
    for (;;) {
      path_ = base / ("kr-" + std::to_string(seed()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 on every system (a narrow path is the ANSI code page's on Windows).
  std::filesystem::path file(std::string_view name) const {
    return path_ / std::u8string(name.begin(), name.end());
  }
  // The UTF-16 form that the system's functions take.
  std::u16string wide(std::string_view name) const { return file(name).u16string(); }

  // Writes `bytes` to `name` and returns its UTF-16 path.
  std::u16string put(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return wide(name);
  }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kr::test

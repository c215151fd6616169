// A folder standing as a device's root for a fuzz target whose input becomes files there: made
// once, with a random name in the temporary folder, and removed when the fuzzer ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kr::fuzz {

class ScratchRoot {
 public:
  explicit ScratchRoot(const std::string& prefix) {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kr::fuzz

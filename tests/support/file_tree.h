// Small file helpers for tests that build folder trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kr::test {

// Writes `bytes` to `file`, making the folders before it.
inline void writeTree(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kr::test

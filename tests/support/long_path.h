// Paths of an exact length, made of real folders: for the tests of paths that do not fit the
// 1024-character buffers.
#pragma once

#include <filesystem>
#include <string>

namespace kr::test {

// A path below `base` of exactly `length` characters whose file name ends in `ending`; its folders
// are made, the file is not. The file name leaves room for ten more characters.
inline std::filesystem::path pathOfLength(const std::filesystem::path& base, std::size_t length,
                                          const std::string& ending) {
  std::filesystem::path folder = base;
  while (length > folder.string().size() + 1 + 200) folder /= std::string(150, 'd');
  std::filesystem::create_directories(folder);
  const std::size_t nameLength = length - folder.string().size() - 1;
  return folder / (std::string(nameLength - ending.size(), 'p') + ending);
}

}  // namespace kr::test

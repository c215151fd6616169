// A small tmpfs mounted on a fresh folder: a real file system that runs out of room, for the
// tests of what the tool does when a disk fills up. Mounting needs root; a test skips without it.
// Unmounted when the object goes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace kr::test {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::uint64_t bytes) : mountPoint_(base_.file("mnt")) {
    std::filesystem::create_directory(mountPoint_);
    const std::string command = "mount -t tmpfs -o size=" + std::to_string(bytes) + ",mode=0700 tmpfs '" +
                                mountPoint_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (!mounted_) return;
    const int status = std::system(("umount '" + mountPoint_.string() + "'").c_str());
    static_cast<void>(status);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return mountPoint_; }

 private:
  ScratchDir base_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
};

}  // namespace kr::test

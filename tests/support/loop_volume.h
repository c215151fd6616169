// A real mounted file system for tests: an exFAT image in a scratch folder, attached to a loop
// device and mounted through exfat-fuse (these kernels have no vfat). Unmounted and detached when
// the object goes. Where loop devices cannot be used, ready() is false and skipReason() says why.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace kr::test {

class LoopVolume {
 public:
  // `mountName` is the mount folder's name inside `dir`.
  LoopVolume(const ScratchDir& dir, const std::string& mountName, unsigned sizeMiB = 16)
      : image_(dir.file("volume.img")), root_(dir.file(mountName)) {
    if (!run("test \"$(id -u)\" = 0")) {
      skipReason_ = "loop devices and mounts need root";
      return;
    }
    for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) {
      if (!run(std::string("command -v ") + tool)) {
        skipReason_ = std::string(tool) + " is not installed (scripts/setup installs it)";
        return;
      }
    }
    std::filesystem::create_directory(root_);
    std::string output;
    if (!run("truncate -s " + std::to_string(sizeMiB) + "M " + quoted(image_.string())) ||
        !run("mkfs.exfat " + quoted(image_.string()))) {
      skipReason_ = "could not make the exFAT image";
      return;
    }
    if (!run("losetup -f --show " + quoted(image_.string()), &output) || output.empty()) {
      skipReason_ = "no loop device could be attached here: " + output;
      return;
    }
    node_ = output.substr(0, output.find('\n'));
    if (!run("mount.exfat-fuse " + quoted(node_) + " " + quoted(root_.string()), &output)) {
      skipReason_ = "exfat-fuse could not mount " + node_ + ": " + output;
      return;
    }
    mounted_ = true;
  }

  ~LoopVolume() {
    if (mounted_) run("umount " + quoted(root_.string()));
    // A device still held by the exiting FUSE daemon is detached as soon as it lets go.
    if (!node_.empty()) run("losetup -d " + quoted(node_));
  }

  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;

  bool ready() const { return mounted_; }
  const std::string& skipReason() const { return skipReason_; }
  const std::string& node() const { return node_; }  // "/dev/loopN"
  std::string deviceName() const { return node_.substr(node_.rfind('/') + 1); }
  const std::filesystem::path& root() const { return root_; }

 private:
  static std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Runs a shell command; its standard output and error go to `output` when given.
  static bool run(const std::string& command, std::string* output = nullptr) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr) *output = text;
    return status == 0;
  }

  std::filesystem::path image_;
  std::filesystem::path root_;
  std::string node_;
  std::string skipReason_;
  bool mounted_ = false;
};

}  // namespace kr::test

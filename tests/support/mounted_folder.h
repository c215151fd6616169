// Real file systems mounted for one test: a size-limited tmpfs (a disk that fills up), a
// read-only view of a folder, and an exFAT image on a loop device through exfat-fuse (the file
// system of the devices' disks). Each one is unmounted, and its loop device detached, when the
// object goes. Mounting needs root, loop devices and FUSE: `ready()` is false with the reason
// when the machine does not offer them.
#pragma once

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace kr::test {

class MountedFolder {
 public:
  MountedFolder() = default;
  ~MountedFolder() { release(); }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  // A tmpfs of `bytes` at a fresh folder.
  bool mountTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", where().c_str(), "tmpfs", 0, options.c_str()) != 0)
      return fail("cannot mount a tmpfs");
    mounted_ = true;
    return true;
  }

  // Gives the mounted tmpfs room for `bytes` in all (what it holds stays).
  bool resizeTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return mounted_ && ::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

  // `folder` seen read-only at a fresh folder.
  bool mountReadOnly(const std::filesystem::path& folder) {
    if (::mount(folder.c_str(), where().c_str(), nullptr, MS_BIND, nullptr) != 0)
      return fail("cannot bind a folder");
    mounted_ = true;
    if (::mount(nullptr, where().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return fail("cannot make a bind mount read-only");
    }
    return true;
  }

  // A fresh exFAT file system of `bytes` on a loop device, mounted through exfat-fuse.
  bool mountExfat(std::size_t bytes) {
    const std::filesystem::path image = scratch_.file("disk.img");
    {
      std::FILE* f = std::fopen(image.c_str(), "wb");
      if (f == nullptr) return fail("cannot make the image file");
      std::fclose(f);
      std::filesystem::resize_file(image, bytes);
    }
    loop_ = output("losetup -f --show '" + image.string() + "' 2>/dev/null");
    if (loop_.empty()) return fail("no free loop device (losetup -f)");
    if (!run("mkfs.exfat '" + loop_ + "' >/dev/null 2>&1"))
      return fail("mkfs.exfat failed (exfatprogs missing?)");
    if (!run("mount.exfat-fuse '" + loop_ + "' '" + where().string() + "' >/dev/null 2>&1")) {
      return fail("mount.exfat-fuse failed (exfat-fuse missing, or no FUSE)");
    }
    mounted_ = true;
    return true;
  }

  bool ready() const { return mounted_ && why_.empty(); }
  const std::string& whyNot() const { return why_; }
  const std::filesystem::path& path() const { return mountPoint_; }

  void release() {
    if (mounted_) {
      if (::umount(mountPoint_.c_str()) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
      mounted_ = false;
    }
    if (!loop_.empty()) {
      run("losetup -d '" + loop_ + "' >/dev/null 2>&1");
      loop_.clear();
    }
  }

 private:
  const std::filesystem::path& where() {
    if (mountPoint_.empty()) {
      mountPoint_ = scratch_.file("mnt");
      std::filesystem::create_directory(mountPoint_);
    }
    return mountPoint_;
  }

  bool fail(const std::string& why) {
    why_ = why;
    release();
    return false;
  }

  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  static std::string output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
      ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  ScratchDir scratch_;
  std::filesystem::path mountPoint_;
  std::string loop_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace kr::test

// Serves one flat folder of files as a mounted file system through FUSE (Linux): the
// ServedVolume of sim/served_volume.h there.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include "sim/served_volume.h"

struct fuse;

namespace kr::sim {

class FuseVolume final : public ServedVolume {
 public:
  explicit FuseVolume(VolumeFiles& files) : files_(files) {}
  ~FuseVolume() override;
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;

  bool mount(const std::filesystem::path& folder, std::string& whyNot) override;
  void unmount() override;
  bool mounted() const override;
  const std::filesystem::path& folder() const override { return folder_; }

  // The FUSE callbacks' way in.
  VolumeFiles& files() { return files_; }

 private:
  bool makeFolder(const std::filesystem::path& folder, std::string& whyNot);
  void removeMadeFolder();

  VolumeFiles& files_;
  std::filesystem::path folder_;
  bool madeFolder_ = false;
  fuse* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace kr::sim

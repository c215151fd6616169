// Serves one flat folder of files as a mounted file system through FUSE, so that the tool's
// plain file calls reach a simulated device the way they reach a real disk. The files are the
// device's (VolumeFiles); this only carries the calls, on a thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct fuse;

namespace kr::sim {

struct VolumeEntry {
  std::string name;
  std::uint64_t size;
};

struct VolumeOpen {
  bool write;
  bool truncate;
  bool create;
  bool exclusive;
};

// The files of a volume's root. Results are 0 or a byte count for success and a negated errno
// value for failure. Called on the volume's thread, one call at a time.
class VolumeFiles {
 public:
  virtual ~VolumeFiles() = default;
  virtual std::vector<VolumeEntry> list() = 0;
  virtual int stat(std::string_view name, VolumeEntry& entry) = 0;
  virtual bool readOnly() = 0;
  virtual int open(std::string_view name, VolumeOpen how, std::uint64_t& handle) = 0;
  virtual int read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual int write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual int resize(std::string_view name, std::uint64_t size) = 0;
  virtual int flush(std::uint64_t handle) = 0;
  virtual void close(std::uint64_t handle) = 0;
  virtual int remove(std::string_view name) = 0;
  virtual int rename(std::string_view from, std::string_view to) = 0;
};

class FuseVolume {
 public:
  explicit FuseVolume(VolumeFiles& files) : files_(files) {}
  ~FuseVolume();
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;

  // Mounts at `folder` (made when missing), or at a new folder inside the user's private
  // temporary folder when it is empty. False with the reason when FUSE cannot be used here.
  bool mount(const std::filesystem::path& folder, std::string& whyNot);
  // Takes the volume out of the folder tree and waits for its thread to end, which waits for
  // files still open on the volume to be closed. Not from a file call.
  void unmount();
  bool mounted() const;
  const std::filesystem::path& folder() const { return folder_; }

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

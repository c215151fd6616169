// A simulated disk device's files served as a mounted file system, so that the tool's plain file
// calls reach the device the way they reach a real disk. The files are the device's
// (VolumeFiles); a ServedVolume only carries the calls, on a thread of its own. How a volume is
// served is the system's business (sim/volume/): through FUSE on Linux; where there is no way,
// mount() says so and the device stays unplugged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

class ServedVolume {
 public:
  virtual ~ServedVolume() = default;
  // Mounts at `folder` (made when missing), or at a new folder inside the user's private
  // temporary folder when it is empty. False with the reason when the system cannot serve it.
  virtual bool mount(const std::filesystem::path& folder, std::string& whyNot) = 0;
  // Takes the volume out of the folder tree and waits for its thread to end, which waits for
  // files still open on the volume to be closed. Not from a file call.
  virtual void unmount() = 0;
  virtual bool mounted() const = 0;
  virtual const std::filesystem::path& folder() const = 0;
};

// The system's way of serving `files`, which must outlive the volume.
std::unique_ptr<ServedVolume> makeServedVolume(VolumeFiles& files);

}  // namespace kr::sim

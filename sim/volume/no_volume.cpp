// Systems without a way for a user program to serve a file system: a simulated disk device
// cannot be mounted there, and says so; the simulated HID device and the disk devices' frame and
// file logic work all the same.
#include "sim/served_volume.h"

namespace kr::sim {
namespace {

class UnservedVolume final : public ServedVolume {
 public:
  bool mount(const std::filesystem::path&, std::string& whyNot) override {
    whyNot = "this system cannot serve a simulated disk device as a volume (that needs FUSE)";
    return false;
  }
  void unmount() override {}
  bool mounted() const override { return false; }
  const std::filesystem::path& folder() const override { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<ServedVolume> makeServedVolume(VolumeFiles&) {
  return std::make_unique<UnservedVolume>();
}

}  // namespace kr::sim

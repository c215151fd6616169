#include "app/device_options/sim_flash_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/device_options/path_arguments.h"
#include "foundation/dir.h"
#include "foundation/memory.h"
#include "foundation/stream.h"
#include "platform/file.h"

namespace kr::cli {
namespace {

constexpr std::uint32_t kSectorBytes = 4096;
constexpr std::uint32_t kSmallestImage = 1u << 20;
constexpr std::uint32_t kLargestImage = 64u << 20;
constexpr std::uint32_t kBlankCapacity = 8u << 20;

bool fitsADevice(std::uintmax_t size) {
  return size >= kSmallestImage && size <= kLargestImage && size % kSectorBytes == 0;
}

}  // namespace

std::optional<SimFlashImage> SimFlashImage::open(const char* command, const std::string& name) {
  const auto path = pathArgument(command, name);
  if (!path) return std::nullopt;
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return SimFlashImage(command, name, *path, kBlankCapacity, false);
  }
  const std::string printable = printableName(name);
  if (const auto reason = platform::unreadableReason(*path)) {
    std::fprintf(stderr, "%s: cannot use the flash image %s: %s.\n", command, printable.c_str(),
                 reason->c_str());
    return std::nullopt;
  }
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  if (error || !fitsADevice(size)) {
    std::fprintf(stderr,
                 "%s: the flash image %s is %ju bytes; an image is a whole number of %u-byte sectors from "
                 "%u to %u bytes.\n",
                 command, printable.c_str(), error ? std::uintmax_t{0} : size, kSectorBytes, kSmallestImage,
                 kLargestImage);
    return std::nullopt;
  }
  return SimFlashImage(command, name, *path, static_cast<std::uint32_t>(size), true);
}

bool SimFlashImage::load(sim::SimHidDevice& device) const {
  if (!exists_) return true;
  std::size_t size = 0;
  std::uint8_t* bytes = KR_File_load(path_.c_str(), &size);
  const bool whole = bytes != nullptr && size == capacity_ && device.flash().size() == size;
  if (whole) std::memcpy(device.flash().data(), bytes, size);
  KR_Mem_free(bytes);
  if (!whole)
    std::fprintf(stderr, "%s: cannot read the flash image %s.\n", command_, printableName(name_).c_str());
  return whole;
}

bool SimFlashImage::save(const sim::SimHidDevice& device) const {
  std::string reason;
  const auto& flash = device.flash();
  if (flash.size() == capacity_ && KR_File_replace(path_.c_str(), flash.data(), flash.size(), &reason) == 1) {
    return true;
  }
  if (reason.empty()) reason = "the device's flash is not the image's size";
  std::fprintf(stderr, "%s: cannot save the flash image %s: %s.\n", command_, printableName(name_).c_str(),
               reason.c_str());
  return false;
}

}  // namespace kr::cli

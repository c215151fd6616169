// A disk's vendor identification is whatever its firmware says: the vendor rules and the
// families' recognition take any bytes without reading or writing past a buffer, give printable
// trimmed text, and give a kind from the table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/disk_scan.h"
#include "device/records.h"
#include "ui/device_families.h"

namespace {

namespace fs = std::filesystem;

// A folder standing as an AIT SD card's root: "info.bin" begins with the record magic.
struct AitRoot {
  AitRoot() : path(fs::temp_directory_path() / ("kr-fuzz-disk-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path);
    const std::uint32_t magic = KR_RECORD_MAGIC;
    const char head[4] = {static_cast<char>(magic & 0xFF), static_cast<char>(magic >> 8 & 0xFF),
                          static_cast<char>(magic >> 16 & 0xFF), static_cast<char>(magic >> 24 & 0xFF)};
    std::ofstream(path / "info.bin", std::ios::binary).write(head, sizeof head);
    wide = path.u16string();
  }
  ~AitRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
  std::u16string wide;
};

const std::u16string& aitRoot() {
  static const AitRoot root;
  return root.wide;
}

bool isPrintable(char c) {
  return c >= 0x20 && c <= 0x7E;
}

void checkText(const char* text, std::size_t length, std::size_t capacity) {
  if (length >= capacity || text[length] != '\0' || std::strlen(text) != length) __builtin_trap();
  for (std::size_t i = 0; i < length; ++i) {
    if (!isPrintable(text[i])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a small output buffer (1..128) and whether the root is an AIT card's.
  const std::size_t smallCapacity = 1 + (data[0] & 0x7F);
  const bool onAitRoot = (data[0] & 0x80) != 0;
  const std::vector<char> raw(data + 1, data + size);

  char full[KR_DISK_VENDOR_MAX + 1];
  const std::size_t n = KR_Disk_vendorString(raw.data(), raw.size(), full, sizeof full);
  checkText(full, n, sizeof full);
  // Trimmed before it is cut to the buffer: only a text that was cut may end in a blank.
  if (n > 0 && (full[0] == ' ' || (n < sizeof full - 1 && full[n - 1] == ' '))) __builtin_trap();

  std::vector<char> small(smallCapacity);
  const std::size_t m = KR_Disk_vendorString(raw.data(), raw.size(), small.data(), small.size());
  checkText(small.data(), m, small.size());
  if (m != std::min(n, smallCapacity - 1) || std::memcmp(small.data(), full, m) != 0) __builtin_trap();

  const int kind = KR_Disk_kindOf(kr::ui::deviceFamilies(), full, onAitRoot ? aitRoot().c_str() : nullptr);
  if (kind < KR_DISK_KIND_NONE || kind > KR_DISK_KIND_AIT) __builtin_trap();
  if (onAitRoot ? kind == KR_DISK_KIND_NONE : kind == KR_DISK_KIND_AIT) __builtin_trap();
  return 0;
}

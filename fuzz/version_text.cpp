// The version text comes from the web server: any bytes give a version above 0 with a URL of at
// most 1023 bytes without a control character, and a package digest in lower case, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = kr::ui::parseVersionText(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  if (parsed->version <= 0 || parsed->packageUrl.size() > 1023) std::abort();
  for (const char c : parsed->packageUrl) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  if (parsed->packageDigest) {
    for (const char c : *parsed->packageDigest) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  return 0;
}

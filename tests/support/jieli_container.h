// Program image containers of BR25 and AC690X devices for tests: named files behind a table of
// 58-byte entries, with the table's fields open to damage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_order.h"

namespace kr::test {

struct ContainerFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::size_t kContainerEntrySize = 58;
inline constexpr std::uint32_t kContainerMagic = 0x12345678;

// The container of `files`, their bytes after the table in order.
inline std::vector<std::uint8_t> containerOf(const std::vector<ContainerFile>& files) {
  std::vector<std::uint8_t> out;
  appendLe32(out, kContainerMagic);
  appendLe32(out, static_cast<std::uint32_t>(files.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(8 + files.size() * kContainerEntrySize);
  for (const ContainerFile& file : files) {
    std::vector<std::uint8_t> entry(kContainerEntrySize, 0);
    std::copy_n(file.name.begin(), std::min<std::size_t>(file.name.size(), 48), entry.begin());
    storeLe32(entry.data() + 50, offset);
    storeLe32(entry.data() + 54, static_cast<std::uint32_t>(file.bytes.size()));
    out.insert(out.end(), entry.begin(), entry.end());
    offset += static_cast<std::uint32_t>(file.bytes.size());
  }
  for (const ContainerFile& file : files) out.insert(out.end(), file.bytes.begin(), file.bytes.end());
  return out;
}

// Where entry `i`'s fields sit in a container.
inline std::size_t entryAt(std::size_t i) {
  return 8 + i * kContainerEntrySize;
}

inline std::vector<std::uint8_t> bytesOfText(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The files a family's command line names, with small distinct contents; the flashing program
// itself is added by the caller.
inline std::vector<ContainerFile> br25Files() {
  return {{"uboot.boot", bytesOfText("br25 boot")},
          {"app.bin", bytesOfText("br25 application image")},
          {"cfg_tool.bin", bytesOfText("br25 configuration")},
          {"tone.cfg", bytesOfText("br25 tones")}};
}

inline std::vector<ContainerFile> ac690xFiles() {
  return {{"uboot.boot", bytesOfText("ac690x boot")},
          {"sdk.app", bytesOfText("ac690x application image")},
          {"bt_cfg.bin", bytesOfText("ac690x bluetooth configuration")}};
}

}  // namespace kr::test

// The device side of AIT SD cards: "info.bin" as a card carries it, and "SD_UpdateDV.bin" as the
// DownloadTool stand-in (sim/windows/download_tool.cpp) writes it, read back into its data files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kr::sim {

struct AitInfo {
  std::uint32_t magic = 0x12345678;
  std::string modelCode;  // four characters
  std::uint32_t modelVariant = 0;
  std::uint32_t displayDate = 0;  // yyyymmdd
  std::uint32_t displaySize = 0;
  std::uint32_t voiceDate = 0;
  std::uint32_t voiceSize = 0;
  std::uint32_t radarDate = 0;
  std::uint32_t radarSize = 0;
  std::uint32_t gpsDate = 0;
  std::uint32_t gpsSize = 0;
  std::string clientName;  // at most 50 bytes
};

// The 94 bytes of "info.bin".
std::vector<std::uint8_t> encodeAitInfo(const AitInfo& info);
// Writes "info.bin" into `root` (made when missing); false when it cannot be written.
bool writeAitCard(const std::filesystem::path& root, const AitInfo& info);

// The data files that the stand-in put into its output, by name; none when the file is missing or
// not in the stand-in's form.
std::optional<std::map<std::string, std::vector<std::uint8_t>>> readStandInOutput(
    const std::filesystem::path& file);

// Where the build put the stand-in DownloadTool.exe.
std::filesystem::path standInDownloadTool();

}  // namespace kr::sim

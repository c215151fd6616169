// Whole-file reads and writes for the camera and voice commands of veltrix-cli.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::cli {

// False with a message on stderr naming the command, the file and why. A save replaces the file
// whole or leaves it as it was.
bool loadFile(const char* command, const std::string& path, std::vector<std::uint8_t>* bytes);
bool saveFile(const char* command, const std::string& path, const void* data, std::size_t size);

}  // namespace kr::cli

// The simulated JieLi devices' download port: where the stand-in flashing program
// (sim/standin/isd_download.cpp) delivers the files it flashes. A real chip is reached over its
// own USB download interface; the simulated one takes the files through a file of this name in
// its volume, which is never listed and stays reachable while the device is away in its download
// mode. Once the written files are flushed the device stores the program and, if it had left,
// comes back.
//
// Port record, little-endian: "JLDP", the number of files, then per file the name's length, the
// name, the size and the bytes. Header-only and free of OS calls: the stand-in, built for
// Windows, includes it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kr::sim::download_port {

inline constexpr char kFileName[] = "jl_download.port";
// The environment variable that tells the stand-in where the port of the device at hand is.
inline constexpr char kPortVariable[] = "VELTRIX_ISD_PORT";

inline std::u16string portName() {
  return std::u16string(kFileName, kFileName + sizeof kFileName - 1);
}
inline constexpr char kMagic[] = "JLDP";

using Bytes = std::vector<std::uint8_t>;
using File = std::pair<std::string, Bytes>;

inline void appendLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes encode(const std::vector<File>& files) {
  Bytes out(kMagic, kMagic + 4);
  appendLe32(out, static_cast<std::uint32_t>(files.size()));
  for (const File& file : files) {
    appendLe32(out, static_cast<std::uint32_t>(file.first.size()));
    out.insert(out.end(), file.first.begin(), file.first.end());
    appendLe32(out, static_cast<std::uint32_t>(file.second.size()));
    out.insert(out.end(), file.second.begin(), file.second.end());
  }
  return out;
}

// The files of a whole record; nullopt for anything else (a record cut short included).
inline std::optional<std::vector<File>> decode(const Bytes& in) {
  std::size_t at = 0;
  auto take32 = [&](std::uint32_t& value) {
    if (in.size() - at < 4) return false;
    value = std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16 |
            std::uint32_t{in[at + 3]} << 24;
    at += 4;
    return true;
  };
  auto takeBytes = [&](std::uint32_t length, Bytes& out) {
    if (in.size() - at < length) return false;
    out.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
               in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
  };
  if (in.size() < 4 || !std::equal(kMagic, kMagic + 4, in.begin())) return std::nullopt;
  at = 4;
  std::uint32_t count = 0;
  if (!take32(count)) return std::nullopt;
  std::vector<File> files;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t nameLength = 0;
    std::uint32_t size = 0;
    Bytes name;
    Bytes bytes;
    if (!take32(nameLength) || !takeBytes(nameLength, name) || !take32(size) || !takeBytes(size, bytes))
      return std::nullopt;
    files.emplace_back(std::string(name.begin(), name.end()), std::move(bytes));
  }
  if (at != in.size()) return std::nullopt;
  return files;
}

}  // namespace kr::sim::download_port

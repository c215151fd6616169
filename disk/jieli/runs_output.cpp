// What the flashing program's output says: its success line, or that it found no device.
#include <array>
#include <cstring>
#include <string_view>

#include "disk/jieli/runs.h"
#include "foundation/stream.h"

namespace {

constexpr std::size_t kLineCapacity = 1024;
// "下载完毕." in GBK, as the BR25 program prints it at the start of its success line.
constexpr std::string_view kBr25Success = "\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF.";
constexpr std::string_view kAc690xSuccess = "download complete";
constexpr std::string_view kOffline = "Device offline";

bool showsSuccess(std::string_view line, bool br25) {
  if (br25) return line.substr(0, kBr25Success.size()) == kBr25Success;
  return line.find(kAc690xSuccess) != std::string_view::npos;
}

}  // namespace

int KR_Jl_readOutput(const std::uint8_t* output, std::size_t size, int br25) {
  if (output == nullptr || size == 0) return KR_JL_NO_MARKER;
  // The stream only reads; the cast gives the memory stream its block.
  DataStream* stream = KR_Stream_openMemory(const_cast<std::uint8_t*>(output), size, 0);
  if (stream == nullptr) return KR_JL_NO_MARKER;
  int result = KR_JL_NO_MARKER;
  std::array<char, kLineCapacity> line{};
  while (KR_Stream_readLine(stream, line.data(), line.size()) >= 0) {
    const std::string_view text(line.data(), std::strlen(line.data()));
    if (showsSuccess(text, br25 != 0)) {
      result = KR_JL_OK;
      break;
    }
    if (text.find(kOffline) != std::string_view::npos) {
      result = KR_JL_DEVICE_OFFLINE;
      break;
    }
  }
  KR_Stream_close(stream);
  return result;
}

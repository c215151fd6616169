// Files for viewers: the DIB block behind a bitmap file header, and the alpha plane as a PGM.
#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "picture/picture.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;

void put(std::uint8_t* out, std::size_t capacity, std::size_t at, const void* data, std::size_t size) {
  if (out == nullptr || at >= capacity) return;
  std::memcpy(out + at, data, std::min(size, capacity - at));
}

}  // namespace

std::size_t PX_Ximage_bitmapFile(const Ximage* image, std::uint8_t* out, std::size_t capacity) {
  std::size_t dibSize = 0;
  const std::uint8_t* dib = PX_Ximage_dib(image, &dibSize);
  if (dib == nullptr) return 0;
  const std::size_t total = kFileHeaderSize + dibSize;
  const std::size_t bitsOffset =
      kFileHeaderSize + PX_BITMAP_INFO_HEADER_SIZE + std::size_t{PX_Ximage_colorCount(image)} * 4;
  std::uint8_t header[kFileHeaderSize] = {'B', 'M'};
  kr::storeLe32(header + 2, static_cast<std::uint32_t>(total));
  kr::storeLe32(header + 10, static_cast<std::uint32_t>(bitsOffset));
  put(out, capacity, 0, header, sizeof header);
  put(out, capacity, kFileHeaderSize, dib, dibSize);
  return total;
}

std::size_t PX_Ximage_alphaPgm(const Ximage* image, std::uint8_t* out, std::size_t capacity) {
  if (PX_Ximage_hasAlpha(image) == 0) return 0;
  const std::uint32_t width = PX_Ximage_width(image);
  const std::uint32_t height = PX_Ximage_height(image);
  char head[40];
  const int headSize = std::snprintf(head, sizeof head, "P5\n%u %u\n255\n", width, height);
  const std::size_t at = static_cast<std::size_t>(headSize);
  put(out, capacity, 0, head, at);
  for (std::uint32_t y = 0; y < height; ++y) {
    put(out, capacity, at + std::size_t{y} * width, PX_Ximage_alphaRowFromTop(image, y), width);
  }
  return at + std::size_t{width} * height;
}

// Stretching the picture onto a 32-bit surface by nearest pixel, as StretchDIBits does in
// COLORONCOLOR mode: every target pixel takes the source pixel its centre falls on.
#include <algorithm>
#include <vector>

#include "picture/picture.h"

namespace {

// Blue, green, red of pixel x of a stored row.
void pixelColour(const Ximage* image, const std::uint8_t* row, std::uint32_t x, std::uint8_t* bgr) {
  const std::uint32_t depth = PX_Ximage_bitsPerPixel(image);
  if (depth == 24) {
    std::copy_n(row + std::size_t{x} * 3, 3, bgr);
    return;
  }
  const std::uint32_t perByte = 8 / depth;
  const std::uint32_t shift = (perByte - 1 - x % perByte) * depth;
  const std::uint32_t index = (row[x / perByte] >> shift) & ((1u << depth) - 1);
  std::copy_n(PX_Ximage_palette(image) + std::size_t{index} * 4, 3, bgr);
}

// The source coordinate of each target coordinate from `first` to `last` - 1 of a span of
// `target` pixels showing `source` pixels.
std::vector<std::uint32_t> sourceMap(std::int32_t first, std::int32_t last, std::int32_t target,
                                     std::uint32_t source) {
  std::vector<std::uint32_t> map;
  map.reserve(static_cast<std::size_t>(std::max(0, last - first)));
  for (std::int32_t t = first; t < last; ++t) {
    const std::uint64_t centre = std::uint64_t(2 * static_cast<std::int64_t>(t) + 1) * source;
    map.push_back(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(centre / (2 * std::uint64_t(target)), source - 1)));
  }
  return map;
}

}  // namespace

void PX_Ximage_Draw(const Ximage* image, PxSurface* surface, std::int32_t x, std::int32_t y,
                    std::int32_t width, std::int32_t height) {
  if (PX_Ximage_width(image) == 0 || surface == nullptr || surface->pixels == nullptr) return;
  if (width <= 0 || height <= 0) return;
  // The visible part of the rectangle, in rectangle coordinates.
  const std::int32_t left = std::max(0, -x);
  const std::int32_t top = std::max(0, -y);
  const std::int32_t right =
      static_cast<std::int32_t>(std::min<std::int64_t>(width, std::int64_t{surface->width} - x));
  const std::int32_t bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(height, std::int64_t{surface->height} - y));
  if (left >= right || top >= bottom) return;
  const std::vector<std::uint32_t> columns = sourceMap(left, right, width, PX_Ximage_width(image));
  const std::vector<std::uint32_t> lines = sourceMap(top, bottom, height, PX_Ximage_height(image));
  for (std::int32_t row = top; row < bottom; ++row) {
    const std::uint8_t* source = PX_Ximage_rowFromTop(image, lines[static_cast<std::size_t>(row - top)]);
    std::uint8_t* target =
        surface->pixels + std::int64_t{y + row} * surface->stride + std::int64_t{x + left} * 4;
    for (std::uint32_t column : columns) {
      pixelColour(image, source, column, target);
      target[3] = 255;
      target += 4;
    }
  }
}

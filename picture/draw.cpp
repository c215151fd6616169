// Stretching the picture onto a 32-bit surface by nearest pixel, as StretchDIBits does in
// COLORONCOLOR mode: every target pixel takes the source pixel its centre falls on. A repaint
// draws the whole map, so the loops are per depth, over precomputed source columns, and a target
// row that shows the same source row as the one before is copied.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "picture/picture.h"

namespace {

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

using Pixel = std::array<std::uint8_t, 4>;  // blue, green, red, 255

// The palette as target pixels, so that an indexed pixel is one table look-up.
std::array<Pixel, 256> surfacePalette(const Ximage* image) {
  std::array<Pixel, 256> table{};
  const std::uint8_t* palette = PX_Ximage_palette(image);
  for (std::uint32_t i = 0; i < PX_Ximage_colorCount(image); ++i) {
    table[i] = {palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], 255};
  }
  return table;
}

void drawRow(const Ximage* image, const std::array<Pixel, 256>& palette, const std::uint8_t* source,
             const std::vector<std::uint32_t>& columns, std::uint8_t* target) {
  const std::uint32_t depth = PX_Ximage_bitsPerPixel(image);
  if (depth == 24) {
    for (std::uint32_t column : columns) {
      const std::uint8_t* bgr = source + std::size_t{column} * 3;
      const Pixel pixel{bgr[0], bgr[1], bgr[2], 255};
      std::memcpy(target, pixel.data(), 4);
      target += 4;
    }
    return;
  }
  if (depth == 8) {
    for (std::uint32_t column : columns) {
      std::memcpy(target, palette[source[column]].data(), 4);
      target += 4;
    }
    return;
  }
  const std::uint32_t perByte = 8 / depth;
  const std::uint32_t mask = (1u << depth) - 1;
  for (std::uint32_t column : columns) {
    const std::uint32_t shift = (perByte - 1 - column % perByte) * depth;
    std::memcpy(target, palette[(source[column / perByte] >> shift) & mask].data(), 4);
    target += 4;
  }
}

}  // namespace

void PX_Ximage_Draw(const Ximage* image, PxSurface* surface, std::int32_t x, std::int32_t y,
                    std::int32_t width, std::int32_t height) {
  if (PX_Ximage_width(image) == 0 || surface == nullptr || surface->pixels == nullptr) return;
  if (width <= 0 || height <= 0) return;
  // The visible part of the rectangle, in rectangle coordinates.
  const std::int32_t left = std::max(0, -x);
  const std::int32_t top = std::max(0, -y);
  const auto right =
      static_cast<std::int32_t>(std::min<std::int64_t>(width, std::int64_t{surface->width} - x));
  const auto bottom =
      static_cast<std::int32_t>(std::min<std::int64_t>(height, std::int64_t{surface->height} - y));
  if (left >= right || top >= bottom) return;
  const std::vector<std::uint32_t> columns = sourceMap(left, right, width, PX_Ximage_width(image));
  const std::vector<std::uint32_t> lines = sourceMap(top, bottom, height, PX_Ximage_height(image));
  const std::array<Pixel, 256> palette = surfacePalette(image);
  const std::size_t rowBytes = columns.size() * 4;
  const std::uint8_t* previous = nullptr;
  for (std::int32_t row = top; row < bottom; ++row) {
    const std::size_t line = static_cast<std::size_t>(row - top);
    std::uint8_t* target =
        surface->pixels + std::int64_t{y + row} * surface->stride + std::int64_t{x + left} * 4;
    if (previous != nullptr && lines[line] == lines[line - 1]) {
      std::memcpy(target, previous, rowBytes);
    } else {
      drawRow(image, palette, PX_Ximage_rowFromTop(image, lines[line]), columns, target);
    }
    previous = target;
  }
}

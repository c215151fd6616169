// Province maps come from packages, that is from outside: decode any bytes, and draw and write
// out whatever decodes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  if (image == nullptr) return 0;
  if (PX_Ximage_DecodeMemory(image, data, size) == 1) {
    const std::uint32_t width = PX_Ximage_width(image);
    const std::uint32_t height = PX_Ximage_height(image);
    if (width == 0 || height == 0 || width > PX_MAX_SIDE || height > PX_MAX_SIDE) __builtin_trap();
    std::size_t dibSize = 0;
    const std::uint8_t* dib = PX_Ximage_dib(image, &dibSize);
    // Every row lies inside the block.
    const std::uint8_t* top = PX_Ximage_rowFromTop(image, 0);
    if (top + PX_Ximage_rowStride(image) != dib + dibSize) __builtin_trap();
    std::vector<std::uint8_t> pixels(37 * 23 * 4);
    PxSurface surface{pixels.data(), 37, 23, 37 * 4};
    PX_Ximage_Draw(image, &surface, -3, 2, 41, 19);
    std::vector<std::uint8_t> file(PX_Ximage_bitmapFile(image, nullptr, 0));
    if (file.size() != dibSize + 14) __builtin_trap();
    PX_Ximage_bitmapFile(image, file.data(), file.size());
    file.assign(PX_Ximage_alphaPgm(image, nullptr, 0), 0);
    PX_Ximage_alphaPgm(image, file.data(), file.size());
  } else if (image->dib != nullptr || image->alpha != nullptr) {
    __builtin_trap();  // a failed decode leaves nothing behind
  }
  PX_Ximage_Free(image);
  return 0;
}

// The image record, its DIB block, the accessors and the row cursor.
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "picture/picture.h"

namespace {

// Takes a depth already rounded to 1, 4, 8 or 24, which gives 2, 16, 256 or 0 entries.
std::uint32_t paletteEntriesFor(std::uint32_t depth) {
  return depth == 24 ? 0 : 1u << depth;
}

// Rounds the row's bits up to whole 32-bit units, then counts 4 bytes for each: 5 pixels at 24
// bits are 120 bits, so (120 + 31) / 32 = 4 units, or 16 bytes, of which 15 carry pixels.
std::uint64_t rowStrideFor(std::uint32_t width, std::uint32_t depth) {
  return (std::uint64_t{width} * depth + 31) / 32 * 4;
}

void storeLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t loadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// 2 bits become 4, which is why the PNG reader widens its 2-bit rows. 16 would become 24, so that
// reader asks for 8 itself when it wants a grey picture with alpha.
std::uint32_t roundedDepth(std::uint32_t bitsPerPixel) {
  if (bitsPerPixel < 2) return 1;
  if (bitsPerPixel < 5) return 4;
  if (bitsPerPixel < 9) return 8;
  return 24;
}

// A non-null `dib` is the one sign that the header, `bits` and `rowStride` describe a picture; the
// accessors rest on this test, directly or through one another.
bool hasPicture(const Ximage* image) {
  return image != nullptr && image->dib != nullptr;
}

}  // namespace

// Written field by field at fixed offsets, so the bytes depend neither on the machine's byte order
// nor on how the compiler lays out the struct.
void PX_BitmapInfoHeader_encode(const BitmapInfoHeader& h, std::uint8_t* out) {
  kr::storeLe32(out + 0, h.size);
  kr::storeLe32(out + 4, static_cast<std::uint32_t>(h.width));
  kr::storeLe32(out + 8, static_cast<std::uint32_t>(h.height));
  storeLe16(out + 12, h.planes);
  storeLe16(out + 14, h.bitCount);
  kr::storeLe32(out + 16, h.compression);
  kr::storeLe32(out + 20, h.sizeImage);
  kr::storeLe32(out + 24, static_cast<std::uint32_t>(h.xPelsPerMeter));
  kr::storeLe32(out + 28, static_cast<std::uint32_t>(h.yPelsPerMeter));
  kr::storeLe32(out + 32, h.clrUsed);
  kr::storeLe32(out + 36, h.clrImportant);
}

// Checks only the pointers and the length, not the values: a caller must still judge the size,
// sides and depth it gets. On 0 the output header is untouched.
int PX_BitmapInfoHeader_decode(const std::uint8_t* in, std::size_t size, BitmapInfoHeader* h) {
  if (in == nullptr || h == nullptr || size < PX_BITMAP_INFO_HEADER_SIZE) return 0;
  h->size = kr::loadLe32(in + 0);
  h->width = static_cast<std::int32_t>(kr::loadLe32(in + 4));
  h->height = static_cast<std::int32_t>(kr::loadLe32(in + 8));
  h->planes = loadLe16(in + 12);
  h->bitCount = loadLe16(in + 14);
  h->compression = kr::loadLe32(in + 16);
  h->sizeImage = kr::loadLe32(in + 20);
  h->xPelsPerMeter = static_cast<std::int32_t>(kr::loadLe32(in + 24));
  h->yPelsPerMeter = static_cast<std::int32_t>(kr::loadLe32(in + 28));
  h->clrUsed = kr::loadLe32(in + 32);
  h->clrImportant = kr::loadLe32(in + 36);
  return 1;
}

Ximage* PX_Ximage_New(std::uint32_t kind) {
  auto* image = static_cast<Ximage*>(KR_Mem_alloc(sizeof(Ximage)));
  if (image == nullptr) return nullptr;
  *image = Ximage{};
  image->refCount = 1;
  image->kind = kind;
  return image;
}

// Keeps `refCount` and `kind`, so the same record can take another picture. Row, palette and alpha
// pointers handed out earlier are dangling afterwards.
void PX_Ximage_Clear(Ximage* image) {
  if (image == nullptr) return;
  KR_Mem_free(image->dib);
  KR_Mem_free(image->alpha);
  image->dib = nullptr;
  image->alpha = nullptr;
  image->bits = nullptr;
  image->rowStride = 0;
  image->header = BitmapInfoHeader{};
}

void PX_Ximage_Free(Ximage* image) {
  if (image == nullptr) return;
  // Another holder remains, such as an open cursor, so the pixels stay and only the count drops.
  if (image->refCount > 1) {
    --image->refCount;
    return;
  }
  PX_Ximage_Clear(image);
  KR_Mem_free(image);
}

std::uint8_t* PX_Ximage_Create(Ximage* image, std::uint32_t width, std::uint32_t height,
                               std::uint32_t bitsPerPixel) {
  if (image == nullptr) return nullptr;
  // The old picture goes before the sides are checked, so every later failure return leaves the
  // image empty.
  PX_Ximage_Clear(image);
  if (width == 0 || height == 0 || width > PX_MAX_SIDE || height > PX_MAX_SIDE) return nullptr;
  const std::uint32_t depth = roundedDepth(bitsPerPixel);
  const std::uint32_t entries = paletteEntriesFor(depth);
  // Every size in 64 bits: with both sides bounded the block stays far below 4 GiB, so the
  // header's 32-bit image size holds it too.
  const std::uint64_t stride = rowStrideFor(width, depth);
  // The largest case, 16384 x 16384 at 24 bits, is 49152 * 16384 = 805306368 bytes.
  const std::uint64_t imageSize = stride * height;
  const std::uint64_t paletteSize = std::uint64_t{entries} * 4;
  const std::uint64_t total = PX_BITMAP_INFO_HEADER_SIZE + paletteSize + imageSize;
  auto* dib = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(total)));
  if (dib == nullptr) return nullptr;
  // The fields not set here (resolution and clrImportant) are still zero from the clearing above.
  BitmapInfoHeader& h = image->header;
  h.size = PX_BITMAP_INFO_HEADER_SIZE;
  h.width = static_cast<std::int32_t>(width);
  h.height = static_cast<std::int32_t>(height);
  h.planes = 1;
  h.bitCount = static_cast<std::uint16_t>(depth);
  h.compression = 0;
  h.sizeImage = static_cast<std::uint32_t>(imageSize);
  h.clrUsed = entries;
  // The block gets its own copy of the header; a later change to `image->header` would not reach
  // it.
  PX_BitmapInfoHeader_encode(h, dib);
  // Entries that a short file palette does not fill therefore stay black, and the fourth byte of
  // each entry stays 0.
  std::memset(dib + PX_BITMAP_INFO_HEADER_SIZE, 0, static_cast<std::size_t>(paletteSize));
  image->dib = dib;
  image->rowStride = static_cast<std::uint32_t>(stride);
  image->bits = dib + PX_BITMAP_INFO_HEADER_SIZE + paletteSize;
  return dib;
}

// Replaces an existing plane instead of leaking it. If the allocation fails, `alpha` ends up null,
// so the picture simply has no plane.
bool kr::picture::createAlphaPlane(Ximage* image) {
  if (!hasPicture(image)) return false;
  KR_Mem_free(image->alpha);
  const std::uint64_t size = std::uint64_t{PX_Ximage_width(image)} * PX_Ximage_height(image);
  image->alpha = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(size)));
  return image->alpha != nullptr;
}

int PX_Ximage_CreateAlpha(Ximage* image) {
  if (!kr::picture::createAlphaPlane(image)) return 0;
  const std::size_t size = std::size_t{PX_Ximage_width(image)} * PX_Ximage_height(image);
  std::memset(image->alpha, 255, size);
  return 1;
}

std::uint32_t PX_Ximage_width(const Ximage* image) {
  return hasPicture(image) ? static_cast<std::uint32_t>(image->header.width) : 0;
}

std::uint32_t PX_Ximage_height(const Ximage* image) {
  return hasPicture(image) ? static_cast<std::uint32_t>(image->header.height) : 0;
}

std::uint32_t PX_Ximage_bitsPerPixel(const Ximage* image) {
  return hasPicture(image) ? image->header.bitCount : 0;
}

std::uint32_t PX_Ximage_rowStride(const Ximage* image) {
  return hasPicture(image) ? image->rowStride : 0;
}

std::uint32_t PX_Ximage_colorCount(const Ximage* image) {
  return hasPicture(image) ? image->header.clrUsed : 0;
}

const std::uint8_t* PX_Ximage_palette(const Ximage* image) {
  if (PX_Ximage_colorCount(image) == 0) return nullptr;
  return image->dib + PX_BITMAP_INFO_HEADER_SIZE;
}

const std::uint8_t* PX_Ximage_rowFromTop(const Ximage* image, std::uint32_t y) {
  const std::uint32_t height = PX_Ximage_height(image);
  // An empty or null image has height 0, so every `y` returns here and `image` is not dereferenced
  // below.
  if (y >= height) return nullptr;
  return image->bits + std::uint64_t{height - 1 - y} * image->rowStride;
}

const std::uint8_t* PX_Ximage_alphaRowFromTop(const Ximage* image, std::uint32_t y) {
  const std::uint32_t height = PX_Ximage_height(image);
  // The height test must come first, as it also keeps a null image from being dereferenced. Alpha
  // rows have no padding, so the step below is the width, not `rowStride`.
  if (y >= height || image->alpha == nullptr) return nullptr;
  return image->alpha + std::uint64_t{height - 1 - y} * PX_Ximage_width(image);
}

int PX_Ximage_hasAlpha(const Ximage* image) {
  return hasPicture(image) && image->alpha != nullptr ? 1 : 0;
}

// The size is the sum of the three parts: a 5 x 2 picture at 8 bits has 40 + 256 * 4 + 2 * 8 =
// 1080 bytes.
const std::uint8_t* PX_Ximage_dib(const Ximage* image, std::size_t* size) {
  if (size != nullptr) *size = 0;
  if (!hasPicture(image)) return nullptr;
  if (size != nullptr) {
    *size = PX_BITMAP_INFO_HEADER_SIZE + std::size_t{image->header.clrUsed} * 4 + image->header.sizeImage;
  }
  return image->dib;
}

// The cursor starts on no row: until PX_Iterator_startTop is called, `bits` is null and
// PX_Iterator_next returns 0. The image may still be empty here, as it is when the PNG reader
// opens its cursor.
PX_Iterator* PX_Iterator_New(Ximage* image) {
  if (image == nullptr) return nullptr;
  auto* iterator = static_cast<PX_Iterator*>(KR_Mem_alloc(sizeof(PX_Iterator)));
  if (iterator == nullptr) return nullptr;
  *iterator = PX_Iterator{image, -1, nullptr};
  ++image->refCount;
  return iterator;
}

void PX_Iterator_Free(PX_Iterator* iterator) {
  if (iterator == nullptr) return;
  // Must precede the release of the cursor, which holds the image pointer. It frees the image too
  // if this was the last reference.
  PX_Ximage_Free(iterator->image);
  KR_Mem_free(iterator);
}

namespace {

// Works the address out afresh from the image on each move, so after PX_Ximage_Create has replaced
// the block, PX_Iterator_startTop is enough to reach the new rows.
void pointAtRow(PX_Iterator* iterator) {
  const Ximage* image = iterator->image;
  const bool inside = iterator->row >= 0 && iterator->row < PX_Ximage_height(image);
  iterator->bits =
      inside ? image->bits + static_cast<std::uint64_t>(iterator->row) * image->rowStride : nullptr;
}

}  // namespace

void PX_Iterator_startTop(PX_Iterator* iterator) {
  if (iterator == nullptr) return;
  // Widened before subtracting, so an empty image gives row -1 and null `bits` instead of wrapping
  // to 4294967295.
  iterator->row = std::int64_t{PX_Ximage_height(iterator->image)} - 1;
  pointAtRow(iterator);
}

int PX_Iterator_next(PX_Iterator* iterator) {
  // Stops the row at -1, however often it is called. With height 2 the cursor starts at row 1; the
  // first call moves to row 0 and returns 1, the second moves to -1 and returns 0.
  if (iterator == nullptr || iterator->row < 0) return 0;
  --iterator->row;
  pointAtRow(iterator);
  return iterator->bits != nullptr ? 1 : 0;
}

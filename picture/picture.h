// Pictures: the package's province map, a PNG held in memory, decoded into the layout of a
// Windows device-independent bitmap (DIB) and drawn stretched over the province window.
//
// The layout: one block (`dib`) holding a 40-byte BITMAPINFOHEADER, the palette (4 bytes per
// entry: blue, green, red, 0) and the pixel rows, bottom-up (the first stored row is the bottom
// line of the picture), each row padded to a multiple of 4 bytes. Depths are 1, 4 and 8 bits
// (palette of 2, 16 or 256 entries; grey pictures get a grey ramp) and 24 bits (blue, green, red;
// no palette). Transparency is flattened onto the file's background colour or light grey 192,
// except in 8-bit RGBA and 16-bit grey-alpha pictures, which keep their alpha in an `alpha`
// plane beside the rows (16-bit RGBA pictures are flattened and get a plane of 255). Every
// failure (no memory, a damaged, truncated, hostile or non-PNG picture) is a "no picture": the
// image is left empty and the call returns 0.
//
// Reading a decoded picture: use the accessors below (they answer 0 or null for an empty image);
// `PX_Ximage_rowFromTop` hides the bottom-up order. A window decodes once when it opens
// (PX_Ximage_New, PX_Ximage_DecodeMemory) and on every repaint draws onto a 32-bit surface
// (PX_Ximage_Draw; a QImage of Format_RGB32 is one: its bits, width, height, bytesPerLine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct DataStream;

// Picture kinds; only PNG is decoded.
enum : std::uint32_t { PX_KIND_PNG = 3 };

// A picture's width and height are each at most this many pixels; a file announcing more is
// refused before anything is allocated for it.
constexpr std::uint32_t PX_MAX_SIDE = 16384;

// The BITMAPINFOHEADER fields; encoded little-endian as the first 40 bytes of `dib`.
struct BitmapInfoHeader {
  std::uint32_t size;  // 40
  std::int32_t width;
  std::int32_t height;         // positive: rows stored bottom-up
  std::uint16_t planes;        // 1
  std::uint16_t bitCount;      // 1, 4, 8 or 24
  std::uint32_t compression;   // 0 (BI_RGB)
  std::uint32_t sizeImage;     // rowStride * height
  std::int32_t xPelsPerMeter;  // 0: not known
  std::int32_t yPelsPerMeter;
  std::uint32_t clrUsed;       // palette entries: 2, 16, 256, or 0 for 24 bits
  std::uint32_t clrImportant;  // 0
};
constexpr std::size_t PX_BITMAP_INFO_HEADER_SIZE = 40;

// The header's 40 little-endian bytes; decode gives 0 when fewer than 40 bytes are given.
void PX_BitmapInfoHeader_encode(const BitmapInfoHeader& header, std::uint8_t* out40);
int PX_BitmapInfoHeader_decode(const std::uint8_t* bytes, std::size_t size, BitmapInfoHeader* header);

struct Ximage {
  std::uint32_t refCount;   // 1 at creation; raised by every open PX_Iterator
  std::uint32_t kind;       // PX_KIND_*
  BitmapInfoHeader header;  // all zero until PX_Ximage_Create
  std::uint32_t rowStride;  // bytes per stored row
  std::uint8_t* bits;       // first stored row (the picture's bottom line), inside `dib`
  std::uint8_t* alpha;      // width * height bytes, bottom-up like the rows, or null
  std::uint8_t* dib;        // header, palette, rows; null while the image is empty
};

// A row cursor for filling an image from the top line down.
struct PX_Iterator {
  Ximage* image;
  std::int64_t row;    // stored row index; -1 once it moved past the bottom line
  std::uint8_t* bits;  // that row, or null
};

// Why a decode failed, for callers that tell the user (the window does not).
struct PxFailure {
  char reason[160];
};

// A new empty image of `kind` (refCount 1), or null.
Ximage* PX_Ximage_New(std::uint32_t kind);
// Lowers refCount; at 0 releases `dib`, `alpha` and the record. Null is ignored.
void PX_Ximage_Free(Ximage* image);
// Replaces the image's `dib` (and drops its `alpha`) with a new block for width x height at the
// depth rounded up to 1, 4, 8 or 24 bits; the palette is zeroed, the rows are not. The new `dib`,
// or null (image left empty) when a side is 0 or over PX_MAX_SIDE, or memory is short.
std::uint8_t* PX_Ximage_Create(Ximage* image, std::uint32_t width, std::uint32_t height,
                               std::uint32_t bitsPerPixel);
// Creates the `alpha` plane filled with 255; 1, or 0 when the image is empty or memory is short.
int PX_Ximage_CreateAlpha(Ximage* image);
// Releases `dib` and `alpha`; the image is empty afterwards.
void PX_Ximage_Clear(Ximage* image);

// Decodes the picture bytes into `image` with the reader of its kind: 1 on success; 0 on
// failure, the image left empty and, when `failure` is given, the reason in it. 0 bytes are
// a failure too.
int PX_Ximage_DecodeMemory(Ximage* image, const void* bytes, std::size_t size, PxFailure* failure = nullptr);
// Decodes a PNG from the stream's position into `image`: 1 on success, 0 on failure (the image
// may hold a partly filled `dib`; PX_Ximage_DecodeMemory clears it).
int PX_Ximapng_Decode(Ximage* image, DataStream* stream, PxFailure* failure = nullptr);

// The accessors. All answer 0 or null for a null or empty image.
std::uint32_t PX_Ximage_width(const Ximage* image);
std::uint32_t PX_Ximage_height(const Ximage* image);
std::uint32_t PX_Ximage_bitsPerPixel(const Ximage* image);  // 1, 4, 8 or 24
std::uint32_t PX_Ximage_rowStride(const Ximage* image);
std::uint32_t PX_Ximage_colorCount(const Ximage* image);  // palette entries: 2, 16, 256 or 0
// colorCount entries of 4 bytes: blue, green, red, 0.
const std::uint8_t* PX_Ximage_palette(const Ximage* image);
// Line `y` of the picture counted from the top (0 = top line): rowStride bytes; null past the end.
const std::uint8_t* PX_Ximage_rowFromTop(const Ximage* image, std::uint32_t y);
// Line `y` from the top of the alpha plane: width bytes; null without an alpha plane.
const std::uint8_t* PX_Ximage_alphaRowFromTop(const Ximage* image, std::uint32_t y);
int PX_Ximage_hasAlpha(const Ximage* image);
// The whole DIB block (header, palette, rows), as StretchDIBits takes it, and its size in bytes.
const std::uint8_t* PX_Ximage_dib(const Ximage* image, std::size_t* size);

// Row cursor: New raises the image's refCount, Free lowers it again.
PX_Iterator* PX_Iterator_New(Ximage* image);
void PX_Iterator_Free(PX_Iterator* iterator);
// To the picture's top line (stored row height - 1).
void PX_Iterator_startTop(PX_Iterator* iterator);
// One line down; 0 once past the bottom line.
int PX_Iterator_next(PX_Iterator* iterator);

// A 32-bit drawing target: `pixels` holds height rows of `stride` bytes, each pixel blue, green,
// red, 255 (the memory order of QImage::Format_RGB32 and of a 32-bit Windows DIB section).
struct PxSurface {
  std::uint8_t* pixels;
  std::int32_t width;
  std::int32_t height;
  std::int32_t stride;
};

// Draws the whole picture stretched into the rectangle (x, y, width, height) of the surface by
// nearest pixel (as StretchDIBits in COLORONCOLOR mode), clipped to the surface. The alpha plane
// is not used. Does nothing for a null or empty image, a null surface or an empty rectangle.
void PX_Ximage_Draw(const Ximage* image, PxSurface* surface, std::int32_t x, std::int32_t y,
                    std::int32_t width, std::int32_t height);

// The picture as a Windows bitmap file: the 14-byte file header, then the DIB block. Writes at
// most `capacity` bytes to `out` (null to ask) and returns the file's size; 0 for an empty image.
std::size_t PX_Ximage_bitmapFile(const Ximage* image, std::uint8_t* out, std::size_t capacity);
// The alpha plane as a binary PGM file (P5, top line first). Same contract; 0 without alpha.
std::size_t PX_Ximage_alphaPgm(const Ximage* image, std::uint8_t* out, std::size_t capacity);

namespace kr::picture {

// A file of the picture as the pieces it is made of, to be written one after the other without
// being put together: its head, then blocks of the image itself (valid while the image is).
struct FilePieces {
  std::vector<std::uint8_t> head;
  std::vector<std::span<const std::uint8_t>> body;

  bool empty() const { return head.empty(); }
  std::vector<std::span<const std::uint8_t>> inOrder() const;
};
// The file of PX_Ximage_bitmapFile: the 14-byte file header, then the DIB block. Empty for an
// empty image.
FilePieces bitmapFilePieces(const Ximage* image);
// The file of PX_Ximage_alphaPgm: the PGM head, then the alpha rows from the top line down.
// Empty without an alpha plane.
FilePieces alphaPgmPieces(const Ximage* image);

// The `alpha` plane without PX_Ximage_CreateAlpha's filling, for a reader that writes every
// byte of it; false when the image is empty or memory is short.
bool createAlphaPlane(Ximage* image);

// Owns an image and frees it when it goes out of scope.
struct XimageFree {
  void operator()(Ximage* image) const { PX_Ximage_Free(image); }
};
using XimagePtr = std::unique_ptr<Ximage, XimageFree>;

}  // namespace kr::picture

// PNG pictures through libpng into the DIB layout.
//
// libpng reports errors by jumping back to a saved point. Nothing that owns memory through a
// destructor may live in a frame that such a jump leaves: every function below that calls libpng
// works on plain data only, and all the decode's resources hang off one plain record (PngRead)
// that the outermost function releases after the guarded part has returned, whichever way.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "picture/picture.h"

namespace {

// No single block libpng allocates may be larger than this. libpng only warns about a chunk that
// announces more and would still allocate what it announces (up to 2 GiB); its allocations go
// through readerAlloc, which refuses larger blocks. What a picture of bounded sides needs (row
// buffers, tables, the inflate window) stays well below it.
constexpr png_alloc_size_t kChunkMemoryLimit = 8u << 20;
// Chunks of any length that drawing never uses (texts, profiles, suggested palettes, metadata):
// skipped unread, so that they cost no memory. libpng, when it cannot allocate for a text chunk,
// would lose its place in the file.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL\0";
constexpr int kSkippedChunkCount = 8;
// Light grey: what transparency is flattened onto when the file names no background.
constexpr std::uint16_t kDefaultBackground = 192;

struct PngRead {
  png_structp png;
  png_infop info;
  DataStream* stream;
  Ximage* image;
  PX_Iterator* iterator;
  std::uint8_t* rowBuffer;
  std::size_t rowBufferSize;
  PxFailure* failure;
  // From the file's header.
  std::uint32_t width;
  std::uint32_t height;
  int bitDepth;
  int colorType;
  int pixelDepth;
  int interlaced;
  int passes;
  int withAlpha;
  // Bytes of one decoded row as libpng hands it over.
  std::size_t decodedRowBytes;
};

void setFailure(PxFailure* failure, const char* prefix, const char* text) {
  if (failure == nullptr) return;
  std::snprintf(failure->reason, sizeof failure->reason, "%s%s", prefix, text);
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  if (read != nullptr) setFailure(read->failure, "libpng: ", message != nullptr ? message : "error");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {
  // Warnings (a damaged ancillary chunk, say) leave the picture usable; nothing to report.
}

png_voidp readerAlloc(png_structp, png_alloc_size_t size) {
  return size <= kChunkMemoryLimit ? KR_Mem_alloc(size) : nullptr;
}

void readerFree(png_structp, png_voidp block) {
  KR_Mem_free(block);
}

void readFromStream(png_structp png, png_bytep data, std::size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  const std::int64_t got = KR_Stream_read(read->stream, data, length);
  if (got < 0 || static_cast<std::uint64_t>(got) < length) png_error(png, "Read Error");
}

// Any failure past this point jumps; these run inside the guarded part only.
[[noreturn]] void fail(PngRead* read, const char* reason) {
  setFailure(read->failure, "", reason);
  png_longjmp(read->png, 1);
}

void readHeader(PngRead* read) {
  png_set_read_fn(read->png, read, readFromStream);
  png_set_user_limits(read->png, PX_MAX_SIDE, PX_MAX_SIDE);
  png_set_chunk_malloc_max(read->png, kChunkMemoryLimit);
  png_set_keep_unknown_chunks(read->png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  png_read_info(read->png, read->info);
  read->width = png_get_image_width(read->png, read->info);
  read->height = png_get_image_height(read->png, read->info);
  read->bitDepth = png_get_bit_depth(read->png, read->info);
  read->colorType = png_get_color_type(read->png, read->info);
  read->pixelDepth = read->bitDepth * png_get_channels(read->png, read->info);
  read->interlaced = png_get_interlace_type(read->png, read->info) != PNG_INTERLACE_NONE;
  if (read->width == 0 || read->height == 0 || read->width > PX_MAX_SIDE || read->height > PX_MAX_SIDE) {
    fail(read, "picture too large");
  }
}

// The background in the scale of the decoded samples: libpng takes it so when it is given in
// screen terms, that is after 16-bit samples were stripped to 8 bits, and in the file's own
// small scale for grey pictures of fewer than 8 bits, which keep their small samples.
std::uint16_t backgroundSample(int bitDepth) {
  const std::uint32_t maximum = (1u << std::min(bitDepth, 8)) - 1;
  return static_cast<std::uint16_t>((kDefaultBackground * maximum + 127) / 255);
}

void requestBackground(PngRead* read) {
  if (read->pixelDepth == 32) return;
  png_color_16p fileBackground = nullptr;
  if (png_get_bKGD(read->png, read->info, &fileBackground) != 0 && fileBackground != nullptr) {
    png_set_background(read->png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    return;
  }
  png_color_16 grey{};
  const std::uint16_t sample =
      backgroundSample(read->colorType == PNG_COLOR_TYPE_PALETTE ? 8 : read->bitDepth);
  grey.red = grey.green = grey.blue = grey.gray = sample;
  png_set_background(read->png, &grey, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
}

std::uint32_t dibDepth(int pixelDepth) {
  if (pixelDepth == 16) return 8;
  return pixelDepth < 16 ? static_cast<std::uint32_t>(pixelDepth) : 24;
}

void fillPalette(PngRead* read) {
  const std::uint32_t entries = PX_Ximage_colorCount(read->image);
  if (entries == 0) return;
  std::uint8_t* palette = read->image->dib + PX_BITMAP_INFO_HEADER_SIZE;
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(read->png, read->info, &colours, &count) != 0 && colours != nullptr) {
    for (std::uint32_t i = 0; i < entries && i < static_cast<std::uint32_t>(count); ++i) {
      palette[i * 4 + 0] = colours[i].blue;
      palette[i * 4 + 1] = colours[i].green;
      palette[i * 4 + 2] = colours[i].red;
    }
    return;
  }
  static constexpr std::uint8_t kFourGreys[] = {0, 85, 170, 255};
  const std::uint32_t step = 255 / (entries - 1);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const auto grey = static_cast<std::uint8_t>(read->bitDepth == 2 ? (i < 4 ? kFourGreys[i] : 0) : i * step);
    palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = grey;
  }
}

void requestAlpha(PngRead* read) {
  const bool rgba = read->colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  const bool wideGreyAlpha = read->colorType == PNG_COLOR_TYPE_GRAY_ALPHA && read->pixelDepth == 32;
  if (!rgba && !wideGreyAlpha) return;
  if (wideGreyAlpha) png_set_gray_to_rgb(read->png);
  png_set_filler(read->png, 0xFF, PNG_FILLER_AFTER);
  // Every byte of the plane comes from the rows.
  if (!kr::picture::createAlphaPlane(read->image)) fail(read, "out of memory");
  read->withAlpha = 1;
}

// What libpng will hand over must be what the rows are laid out for: 4 bytes per pixel with an
// alpha plane, else a row of the DIB's depth (2-bit pixels before their widening).
void checkDecodedLayout(PngRead* read) {
  png_read_update_info(read->png, read->info);
  const std::uint64_t bits = read->withAlpha       ? 32
                             : read->bitDepth == 2 ? 2
                                                   : PX_Ximage_bitsPerPixel(read->image);
  const std::uint64_t expected = (std::uint64_t{read->width} * bits + 7) / 8;
  const std::uint64_t given = png_get_rowbytes(read->png, read->info);
  if (given != expected) fail(read, "unexpected decoded row layout");
  read->decodedRowBytes = static_cast<std::size_t>(given);
}

void allocateRowBuffer(PngRead* read) {
  const std::uint64_t size = std::uint64_t(read->pixelDepth + 7) / 8 * read->width + 10;
  read->rowBuffer = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(size)));
  if (read->rowBuffer == nullptr) fail(read, "out of memory");
  read->rowBufferSize = static_cast<std::size_t>(size);
  std::memset(read->rowBuffer, 0, read->rowBufferSize);
  if (read->decodedRowBytes > read->rowBufferSize || read->image->rowStride > read->rowBufferSize) {
    fail(read, "unexpected decoded row layout");
  }
}

// 2-bit pixels become the low bits of 4-bit pixels, in place: one output byte per pixel pair,
// from the right end, so that no input byte is overwritten before it was read.
void widenTwoBitPixels(std::uint8_t* row, std::uint32_t width) {
  const std::uint32_t pairs = (width + 1) / 2;
  for (std::uint32_t p = pairs; p-- > 0;) {
    const std::uint32_t left = p * 2;
    const std::uint8_t in = row[left >> 2];
    const auto pixelAt = [in](std::uint32_t x) {
      return static_cast<std::uint8_t>((in >> ((3 - (x & 3)) * 2)) & 3);
    };
    const std::uint8_t high = pixelAt(left);
    const std::uint8_t low = left + 1 < width ? pixelAt(left + 1) : 0;
    row[p] = static_cast<std::uint8_t>(high << 4 | low);
  }
}

// Red, green, blue, alpha pixels into the row's blue, green, red and the alpha plane, in one
// pass that also puts the colours in the row's order.
void splitAlphaBytes(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* colours,
                     std::uint8_t* alpha) {
  for (std::uint32_t x = 0; x < width; ++x) {
    colours[3 * x + 0] = pixels[4 * x + 2];
    colours[3 * x + 1] = pixels[4 * x + 1];
    colours[3 * x + 2] = pixels[4 * x + 0];
    alpha[x] = pixels[4 * x + 3];
  }
}

using SplitRow = void (*)(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint8_t*);

#if defined(__x86_64__) || defined(__i386__)
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Four pixels at a time with one byte shuffle, where the processor has it (SSSE3): split byte
// by byte, the pixels took about a tenth of the whole decoding.
[[gnu::target("ssse3")]] void splitAlphaShuffled(const std::uint8_t* pixels, std::uint32_t width,
                                                 std::uint8_t* colours, std::uint8_t* alpha) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    Bytes16 four;
    std::memcpy(&four, pixels + 4 * x, sizeof four);
    const Bytes16 split =
        __builtin_shufflevector(four, four, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
    std::uint8_t bytes[16];
    std::memcpy(bytes, &split, sizeof bytes);
    std::memcpy(colours + 3 * x, bytes, 12);
    std::memcpy(alpha + x, bytes + 12, 4);
  }
  splitAlphaBytes(pixels + 4 * x, width - x, colours + 3 * x, alpha + x);
}

SplitRow chooseSplit() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? splitAlphaShuffled : splitAlphaBytes;
}
#else
SplitRow chooseSplit() {
  return splitAlphaBytes;
}
#endif

void splitAlpha(const std::uint8_t* pixels, std::uint32_t width, std::uint8_t* colours, std::uint8_t* alpha) {
  static const SplitRow split = chooseSplit();
  split(pixels, width, colours, alpha);
}

// libpng hands over red, green, blue and alpha: a later pass of an interlaced picture gets the
// earlier ones back in that order.
void readAlphaRow(PngRead* read, int pass, std::uint8_t* stored, std::uint8_t* alpha) {
  std::uint8_t* buffer = read->rowBuffer;
  if (read->interlaced && pass > 0) {
    for (std::uint32_t x = 0; x < read->width; ++x) {
      buffer[x * 4 + 0] = stored[x * 3 + 2];
      buffer[x * 4 + 1] = stored[x * 3 + 1];
      buffer[x * 4 + 2] = stored[x * 3 + 0];
      buffer[x * 4 + 3] = alpha[x];
    }
  }
  png_read_row(read->png, buffer, nullptr);
  splitAlpha(buffer, read->width, stored, alpha);
}

// Straight into the stored row, which holds what earlier passes of an interlaced picture put
// there. Pixels narrower than a byte leave the bits after the row's last pixel as the row held
// them, so such a row is cleared before its first pass. 2-bit pixels go through the row buffer,
// as libpng hands them over narrower than the row keeps them.
void readIndexedRow(PngRead* read, int pass, std::uint8_t* stored) {
  const std::uint32_t stride = read->image->rowStride;
  if (read->bitDepth != 2) {
    if (pass == 0 && PX_Ximage_bitsPerPixel(read->image) < 8) std::memset(stored, 0, stride);
    png_read_row(read->png, stored, nullptr);
    return;
  }
  if (read->interlaced && pass > 0) std::memcpy(read->rowBuffer, stored, stride);
  png_read_row(read->png, read->rowBuffer, nullptr);
  if (pass == read->passes - 1) widenTwoBitPixels(read->rowBuffer, read->width);
  std::memcpy(stored, read->rowBuffer, stride);
}

// The padding after each row's pixels is zero, so that equal pictures give equal files.
void clearRowPadding(PngRead* read) {
  const std::uint64_t used = (std::uint64_t{read->width} * PX_Ximage_bitsPerPixel(read->image) + 7) / 8;
  const std::uint32_t stride = read->image->rowStride;
  for (std::uint32_t y = 0; y < read->height; ++y) {
    std::uint8_t* row = read->image->bits + std::uint64_t{y} * stride;
    std::memset(row + used, 0, static_cast<std::size_t>(stride - used));
  }
}

void readRows(PngRead* read) {
  PX_Iterator* it = read->iterator;
  for (int pass = 0; pass < read->passes; ++pass) {
    PX_Iterator_startTop(it);
    for (std::uint32_t y = 0; y < read->height && it->bits != nullptr; ++y) {
      if (read->withAlpha) {
        std::uint8_t* alpha = read->image->alpha + static_cast<std::uint64_t>(it->row) * read->width;
        readAlphaRow(read, pass, it->bits, alpha);
      } else {
        readIndexedRow(read, pass, it->bits);
      }
      PX_Iterator_next(it);
    }
  }
  clearRowPadding(read);
}

void decodeSteps(PngRead* read) {
  readHeader(read);
  requestBackground(read);
  if (read->bitDepth == 16) png_set_strip_16(read->png);
  if (PX_Ximage_Create(read->image, read->width, read->height, dibDepth(read->pixelDepth)) == nullptr) {
    fail(read, "out of memory");
  }
  requestAlpha(read);
  // Pictures with an alpha plane put their colours in order as they split off the alpha.
  if ((read->colorType & PNG_COLOR_MASK_COLOR) != 0 && !read->withAlpha) png_set_bgr(read->png);
  read->passes = png_set_interlace_handling(read->png);
  checkDecodedLayout(read);
  // The palette after update_info: libpng has then flattened the palette's transparency.
  fillPalette(read);
  allocateRowBuffer(read);
  readRows(read);
  png_read_end(read->png, nullptr);
}

// The one frame that saves the jump point. It holds nothing but the pointer to the record.
int decodeGuarded(PngRead* read) {
  if (setjmp(png_jmpbuf(read->png)) != 0) return 0;
  decodeSteps(read);
  return 1;
}

}  // namespace

int PX_Ximapng_Decode(Ximage* image, DataStream* stream, PxFailure* failure) {
  if (image == nullptr || stream == nullptr) return 0;
  PngRead read{};
  read.stream = stream;
  read.image = image;
  read.failure = failure;
  read.iterator = PX_Iterator_New(image);
  read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, onPngError, onPngWarning, nullptr,
                                      readerAlloc, readerFree);
  if (read.png != nullptr) read.info = png_create_info_struct(read.png);
  int ok = 0;
  if (read.iterator == nullptr || read.png == nullptr || read.info == nullptr) {
    setFailure(failure, "", "out of memory");
  } else {
    ok = decodeGuarded(&read);
  }
  KR_Mem_free(read.rowBuffer);
  if (read.png != nullptr)
    png_destroy_read_struct(&read.png, read.info != nullptr ? &read.info : nullptr, nullptr);
  PX_Iterator_Free(read.iterator);
  return ok;
}

int PX_Ximage_DecodeMemory(Ximage* image, const void* bytes, std::size_t size, PxFailure* failure) {
  if (failure != nullptr) failure->reason[0] = '\0';
  if (image == nullptr) return 0;
  PX_Ximage_Clear(image);
  if (bytes == nullptr || size == 0) {
    setFailure(failure, "", "no picture data (0 bytes)");
    return 0;
  }
  if (image->kind != PX_KIND_PNG) {
    setFailure(failure, "", "not a picture kind that can be decoded");
    return 0;
  }
  if (size < 8 || png_sig_cmp(static_cast<png_const_bytep>(bytes), 0, 8) != 0) {
    setFailure(failure, "", "not a PNG picture");
    return 0;
  }
  // The stream only reads: the memory backing takes a writable block but never writes to it here.
  DataStream* stream = KR_Stream_openMemory(const_cast<void*>(bytes), size, KR_STREAM_READ);
  if (stream == nullptr) {
    setFailure(failure, "", "out of memory");
    return 0;
  }
  const int ok = PX_Ximapng_Decode(image, stream, failure);
  KR_Stream_close(stream);
  if (ok == 0) PX_Ximage_Clear(image);
  return ok;
}

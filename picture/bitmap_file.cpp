// Files for viewers: the DIB block behind a bitmap file header, and the alpha plane as a PGM;
// each made of pieces that point into the image, so that a file can be written without a copy
// of it.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "picture/picture.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;

void put(std::uint8_t* out, std::size_t capacity, std::size_t at, const void* data, std::size_t size) {
  if (out == nullptr || at >= capacity) return;
  std::memcpy(out + at, data, std::min(size, capacity - at));
}

std::size_t bitsOffsetOf(const Ximage* image) {
  return kFileHeaderSize + PX_BITMAP_INFO_HEADER_SIZE + std::size_t{PX_Ximage_colorCount(image)} * 4;
}

std::string pgmHead(const Ximage* image) {
  char head[40];
  const int size =
      std::snprintf(head, sizeof head, "P5\n%u %u\n255\n", PX_Ximage_width(image), PX_Ximage_height(image));
  return std::string(head, static_cast<std::size_t>(size));
}

}  // namespace

std::vector<std::span<const std::uint8_t>> kr::picture::FilePieces::inOrder() const {
  std::vector<std::span<const std::uint8_t>> all;
  all.reserve(body.size() + 1);
  all.emplace_back(head);
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

kr::picture::FilePieces kr::picture::bitmapFilePieces(const Ximage* image) {
  FilePieces file;
  std::size_t dibSize = 0;
  const std::uint8_t* dib = PX_Ximage_dib(image, &dibSize);
  if (dib == nullptr) return file;
  file.head.assign(kFileHeaderSize, 0);
  file.head[0] = 'B';
  file.head[1] = 'M';
  kr::storeLe32(file.head.data() + 2, static_cast<std::uint32_t>(kFileHeaderSize + dibSize));
  kr::storeLe32(file.head.data() + 10, static_cast<std::uint32_t>(bitsOffsetOf(image)));
  file.body.emplace_back(dib, dibSize);
  return file;
}

kr::picture::FilePieces kr::picture::alphaPgmPieces(const Ximage* image) {
  FilePieces file;
  if (PX_Ximage_hasAlpha(image) == 0) return file;
  const std::string head = pgmHead(image);
  file.head.assign(head.begin(), head.end());
  const std::uint32_t height = PX_Ximage_height(image);
  for (std::uint32_t y = 0; y < height; ++y)
    file.body.emplace_back(PX_Ximage_alphaRowFromTop(image, y), PX_Ximage_width(image));
  return file;
}

namespace {

// The file's bytes, as many as fit, into `out`; the file's size.
std::size_t writePieces(const kr::picture::FilePieces& file, std::uint8_t* out, std::size_t capacity) {
  std::size_t at = 0;
  for (const std::span<const std::uint8_t> piece : file.inOrder()) {
    put(out, capacity, at, piece.data(), piece.size());
    at += piece.size();
  }
  return at;
}

}  // namespace

std::size_t PX_Ximage_bitmapFile(const Ximage* image, std::uint8_t* out, std::size_t capacity) {
  return writePieces(kr::picture::bitmapFilePieces(image), out, capacity);
}

std::size_t PX_Ximage_alphaPgm(const Ximage* image, std::uint8_t* out, std::size_t capacity) {
  return writePieces(kr::picture::alphaPgmPieces(image), out, capacity);
}

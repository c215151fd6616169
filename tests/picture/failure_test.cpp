// Everything that is no picture: damaged, cut-off, hostile and foreign files, and the image
// record's own rules (sizes, depths, references).
#include <gtest/gtest.h>

#include <string>

#include "picture/picture.h"
#include "picture_model.h"
#include "platform/memory_stats.h"
#include "scratch_dir.h"

namespace {

using kr::test::decodeBytes;
using kr::test::ImagePtr;
using kr::test::PngSpec;

// 13 by 9 pixels with no palette, transparency, background or text. The cut and damage offsets
// below rely on IDAT following IHDR directly, so adding a chunk here would shift them.
PngSpec smallRgb() {
  return kr::test::makeSpec(kr::test::kRgb, 8, false, false);
}

std::string pngOf(const PngSpec& spec, const kr::test::ScratchDir& dir, const char* name = "p.png") {
  kr::test::writePngs({{spec, dir.file(name)}}, dir.path());
  return dir.read(name);
}

// A decode that fails must leave the image empty, even one that held a picture before.
void expectNoPicture(const std::string& good, const std::string& bytes, const char* reasonPart) {
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  // The image first holds a real picture, so the null checks below prove that the failed decode
  // cleared it, not that it was empty from the start.
  ASSERT_EQ(PX_Ximage_DecodeMemory(image.get(), good.data(), good.size()), 1);
  PxFailure failure{};
  EXPECT_EQ(PX_Ximage_DecodeMemory(image.get(), bytes.data(), bytes.size(), &failure), 0);
  EXPECT_EQ(image->dib, nullptr);
  EXPECT_EQ(image->alpha, nullptr);
  EXPECT_EQ(PX_Ximage_width(image.get()), 0u);
  EXPECT_EQ(PX_Ximage_rowFromTop(image.get(), 0), nullptr);
  EXPECT_EQ(image->refCount, 1u);
  EXPECT_NE(std::string(failure.reason).find(reasonPart), std::string::npos) << failure.reason;
}

struct CutCase {
  const char* name;
  std::size_t keepFromEnd;  // bytes cut off the end...
  std::size_t keep;         // ...or bytes kept from the start (when not 0)
};

TEST(PictureFailures, CutOffFilesAreNoPicture) {
  kr::test::ScratchDir dir;
  const std::string good = pngOf(smallRgb(), dir);
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4), so
  // IDAT starts at 33 and its data at 41. At the end IEND is 12 bytes, so cutting 16 also takes
  // the 4 checksum bytes of IDAT.
  const CutCase cuts[] = {
      {"signature only", 0, 8},    {"inside IHDR", 0, 20},         {"after IHDR", 0, 33},
      {"inside IDAT", 0, 50},      {"IDAT's checksum cut", 16, 0}, {"without IEND", 12, 0},
      {"last byte missing", 1, 0},
  };
  for (const CutCase& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::size_t size = cut.keep != 0 ? cut.keep : good.size() - cut.keepFromEnd;
    // Also catches a keepFromEnd larger than the file, where the unsigned subtraction would wrap
    // to a huge size.
    ASSERT_LT(size, good.size());
    expectNoPicture(good, good.substr(0, size), size <= 8 ? "" : "libpng");
  }
}

TEST(PictureFailures, DamagedChunksAreNoPicture) {
  kr::test::ScratchDir dir;
  const std::string good = pngOf(smallRgb(), dir);
  struct Damage {
    const char* name;
    std::size_t at;
    const char* reasonPart;
  };
  // Offset 29 is 8 + 4 + 4 + 13, the first checksum byte of IHDR; 45 is the fifth byte of IDAT's
  // data; 3 is the G of the signature.
  const Damage damages[] = {
      {"IHDR checksum", 29, "libpng"},
      {"IDAT data", 45, "libpng"},
      {"signature", 3, "not a PNG"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string bytes = good;
    // XOR with a value other than 0 is certain to change the byte, and the length stays the same.
    bytes[d.at] = static_cast<char>(bytes[d.at] ^ 0x5A);
    expectNoPicture(good, bytes, d.reasonPart);
  }
}

TEST(PictureFailures, ForeignAndEmptyFilesAreNoPicture) {
  kr::test::ScratchDir dir;
  const std::string good = pngOf(smallRgb(), dir);
  for (const char* format : {"jpg", "bmp", "gif"}) {
    SCOPED_TRACE(format);
    const std::string file = dir.file(std::string("a.") + format).string();
    ASSERT_EQ(kr::test::run("convert -size 16x8 gradient:red-blue '" + file + "'"), 0);
    const std::string bytes = kr::test::readBytes(file);
    ASSERT_GT(bytes.size(), 8u);
    expectNoPicture(good, bytes, "not a PNG");
  }
  expectNoPicture(good, "", "0 bytes");
  expectNoPicture(good, std::string("\x89PNG", 4), "not a PNG");
}

// Sides beyond the bound are refused at the header, before anything is allocated for them;
// the bound itself still decodes.
TEST(PictureFailures, HostileHeadersAreNoPicture) {
  kr::test::ScratchDir dir;
  struct Hostile {
    const char* name;
    std::uint32_t width, height;              // the real pixels
    std::uint32_t headerWidth, headerHeight;  // what IHDR claims
    bool decodes;
  };
  // The first five headers tell the truth; the others are written over 4 by 1 real pixels. 65536 *
  // 65536 is 2^32, which becomes 0 in 32-bit arithmetic, and 0x7FFFFFFF is the largest side the
  // PNG format allows.
  const Hostile cases[] = {
      {"widest allowed", PX_MAX_SIDE, 1, PX_MAX_SIDE, 1, true},
      {"tallest allowed", 1, PX_MAX_SIDE, 1, PX_MAX_SIDE, true},
      {"one column too many", PX_MAX_SIDE + 1, 1, PX_MAX_SIDE + 1, 1, false},
      {"one row too many", 1, PX_MAX_SIDE + 1, 1, PX_MAX_SIDE + 1, false},
      {"both sides at the bound, data for one row", 4, 1, PX_MAX_SIDE, PX_MAX_SIDE, false},
      {"2^31 - 1 wide", 4, 1, 0x7FFFFFFF, 1, false},
      {"2^32 - 1 high", 4, 1, 4, 0xFFFFFFFF, false},
      {"2^16 by 2^16", 4, 1, 65536, 65536, false},
      {"zero wide", 4, 1, 0, 1, false},
  };
  std::vector<std::pair<PngSpec, std::filesystem::path>> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PngSpec s;
    s.colorType = kr::test::kRgb;
    s.width = cases[i].width;
    s.height = cases[i].height;
    s.samples.assign(std::size_t{s.width} * s.height * 3, 0);
    for (std::size_t k = 0; k < s.samples.size(); ++k) s.samples[k] = static_cast<std::uint32_t>(k % 251);
    // specJson writes both header sides when either is not 0, so the zero-wide case reaches the
    // file through its height of 1.
    s.headerWidth = cases[i].headerWidth;
    s.headerHeight = cases[i].headerHeight;
    files.emplace_back(s, dir.file("h" + std::to_string(i) + ".png"));
  }
  kr::test::writePngs(files, dir.path());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = files[i].second.string();
    int ok = 0;
    PxFailure failure{};
    const ImagePtr image = decodeBytes(kr::test::readBytes(path), &ok, &failure);
    EXPECT_EQ(ok, c.decodes ? 1 : 0) << failure.reason;
    EXPECT_EQ(image->dib != nullptr, c.decodes);
    if (c.decodes) {
      EXPECT_EQ(PX_Ximage_width(image.get()), c.width);
      EXPECT_EQ(PX_Ximage_height(image.get()), c.height);
      const std::uint8_t* last = PX_Ximage_rowFromTop(image.get(), c.height - 1);
      // Index of the last pixel's red sample, from which its value follows. One row of width w
      // gives (w - 1) * 3; one column of height h gives (h - 1) * 3.
      const std::size_t k = (std::size_t{c.height - 1} * c.width + c.width - 1) * 3;
      EXPECT_EQ(last[(c.width - 1) * 3 + 2], k % 251);  // red of the last pixel, stored last of three
    }
  }
}

// A chunk may announce up to 2 GiB. libpng only warns about one larger than its chunk limit and
// would allocate what it announces; the decoder never lets it, and a picture whose real chunk is
// too large to hold still shows (the chunk is skipped).
TEST(PictureFailures, HugeChunksAreNeverAllocated) {
  kr::test::ScratchDir dir;
  struct Huge {
    const char* name;
    std::uint32_t size, claim;
    bool decodes;
  };
  // size is what the file really holds, claim what the chunk's length field says. In the last case
  // they agree, 9 << 20 = 9437184 bytes, so the chunk is whole and the pixels behind it can be
  // reached.
  const Huge cases[] = {
      {"text announcing 2 GiB, file cut short", 40, 0x7E000025, false},
      {"text announcing 4 GiB - 1", 40, 0xFFFFFFFF, false},
      {"real text of 9 MiB", 9u << 20, 9u << 20, true},
  };
  std::vector<std::pair<PngSpec, std::filesystem::path>> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PngSpec s = smallRgb();
    s.textSize = cases[i].size;
    s.textClaim = cases[i].claim;
    files.emplace_back(s, dir.file("t" + std::to_string(i) + ".png"));
  }
  kr::test::writePngs(files, dir.path());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Read before the baseline is taken, so the 9 MiB of file bytes do not count as the decoder's
    // memory.
    const std::string bytes = kr::test::readBytes(files[i].second);
    // Without the reset the peak would still include what earlier cases and tests used.
    ASSERT_TRUE(kr::platform::resetPeakResident());
    const std::uint64_t before = kr::platform::residentBytes();
    int ok = 0;
    PxFailure failure{};
    const ImagePtr image = decodeBytes(bytes, &ok, &failure);
    // 64 MiB leaves room for ordinary work on the 9 MiB file and lies far below the sizes
    // announced.
    EXPECT_LT(kr::platform::peakResidentBytes() - before, std::uint64_t{64} << 20);
    EXPECT_EQ(ok, cases[i].decodes ? 1 : 0) << failure.reason;
    if (cases[i].decodes) {
      EXPECT_EQ(PX_Ximage_width(image.get()), smallRgb().width);
    }
  }
}

TEST(PictureFailures, OnlyPngImagesDecode) {
  kr::test::ScratchDir dir;
  const std::string good = pngOf(smallRgb(), dir);
  // The bytes are a good PNG, so the kind given to PX_Ximage_New is the one thing that can cause
  // the refusal.
  for (std::uint32_t kind : {0u, 1u, 2u, 4u}) {
    ImagePtr image(PX_Ximage_New(kind));
    PxFailure failure{};
    EXPECT_EQ(PX_Ximage_DecodeMemory(image.get(), good.data(), good.size(), &failure), 0) << kind;
    EXPECT_EQ(image->dib, nullptr);
  }
  EXPECT_EQ(PX_Ximage_DecodeMemory(nullptr, good.data(), good.size()), 0);
}

TEST(PictureRecord, CreateRoundsTheDepthAndSizesTheBlock) {
  struct DepthCase {
    std::uint32_t asked, depth, entries;
  };
  // Depths round up to 1, 4, 8 or 24, and 32 comes down to 24. Up to 8 bits the palette has
  // 2^depth entries; 24 bits has none.
  const DepthCase depths[] = {{0, 1, 2},   {1, 1, 2},  {2, 4, 16},  {4, 4, 16},  {5, 8, 256},
                              {8, 8, 256}, {9, 24, 0}, {16, 24, 0}, {24, 24, 0}, {32, 24, 0}};
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  for (const DepthCase& d : depths) {
    for (std::uint32_t width : {1u, 3u, 31u, 33u}) {
      SCOPED_TRACE(std::to_string(d.asked) + " bits, width " + std::to_string(width));
      ASSERT_NE(PX_Ximage_Create(image.get(), width, 5, d.asked), nullptr);
      // Rows are padded to whole 4-byte units: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8
      // bytes, 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12.
      const std::uint32_t stride = (width * d.depth + 31) / 32 * 4;
      EXPECT_EQ(PX_Ximage_bitsPerPixel(image.get()), d.depth);
      EXPECT_EQ(PX_Ximage_colorCount(image.get()), d.entries);
      EXPECT_EQ(PX_Ximage_rowStride(image.get()), stride);
      EXPECT_EQ(stride % 4, 0u);
      EXPECT_GE(stride * 8, width * d.depth);
      std::size_t size = 0;
      const std::uint8_t* dib = PX_Ximage_dib(image.get(), &size);
      // A 40-byte header, 4 bytes for each palette entry, then the rows: 33 pixels of 1 bit need
      // 40 + 8 + 8 * 5 = 88 bytes.
      EXPECT_EQ(size, 40 + d.entries * 4 + stride * 5);
      for (std::uint32_t i = 0; i < d.entries * 4; ++i) ASSERT_EQ(dib[40 + i], 0) << "palette byte " << i;
      EXPECT_EQ(image->bits, dib + 40 + d.entries * 4);
    }
  }
  // The image still holds the last block of the loop above, so the first refused Create has to
  // drop it, as a failed decode does.
  for (auto [w, h] :
       {std::pair{0u, 5u}, {5u, 0u}, {PX_MAX_SIDE + 1, 1u}, {1u, PX_MAX_SIDE + 1}, {~0u, ~0u}}) {
    EXPECT_EQ(PX_Ximage_Create(image.get(), w, h, 24), nullptr);
    EXPECT_EQ(image->dib, nullptr);
    EXPECT_EQ(PX_Ximage_width(image.get()), 0u);
  }
}

TEST(PictureRecord, IteratorsHoldTheImageAndWalkFromTheTopDown) {
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  ASSERT_NE(PX_Ximage_Create(image, 4, 3, 8), nullptr);
  PX_Iterator* a = PX_Iterator_New(image);
  PX_Iterator* b = PX_Iterator_New(image);
  EXPECT_EQ(image->refCount, 3u);
  PX_Ximage_Free(image);  // the owner lets go; the cursors keep it
  EXPECT_EQ(image->refCount, 2u);
  PX_Iterator_startTop(a);
  std::vector<std::int64_t> rows;
  // Records the row before stepping, as startTop already stands on the top row; next returns 1
  // until it steps past row 0.
  for (bool more = true; more; more = PX_Iterator_next(a) == 1) {
    rows.push_back(a->row);
    // row counts in memory order, from the bottom: row 2 of 3 is the top one, hence 2 - row for
    // rowFromTop.
    EXPECT_EQ(a->bits, image->bits + a->row * image->rowStride);
    EXPECT_EQ(a->bits, PX_Ximage_rowFromTop(image, static_cast<std::uint32_t>(2 - a->row)));
  }
  EXPECT_EQ(rows, (std::vector<std::int64_t>{2, 1, 0}));
  EXPECT_EQ(a->bits, nullptr);
  EXPECT_EQ(PX_Iterator_next(a), 0);
  PX_Iterator_Free(a);
  EXPECT_EQ(image->refCount, 1u);
  PX_Iterator_Free(b);  // the last reference frees the image (the sanitizer build sees a leak otherwise)
  PX_Ximage_Free(nullptr);
  PX_Iterator_Free(nullptr);
}

TEST(PictureRecord, EmptyImagesAnswerNothing) {
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  for (const Ximage* i : {static_cast<const Ximage*>(nullptr), static_cast<const Ximage*>(image.get())}) {
    EXPECT_EQ(PX_Ximage_width(i), 0u);
    EXPECT_EQ(PX_Ximage_height(i), 0u);
    EXPECT_EQ(PX_Ximage_bitsPerPixel(i), 0u);
    EXPECT_EQ(PX_Ximage_rowStride(i), 0u);
    EXPECT_EQ(PX_Ximage_colorCount(i), 0u);
    EXPECT_EQ(PX_Ximage_palette(i), nullptr);
    EXPECT_EQ(PX_Ximage_rowFromTop(i, 0), nullptr);
    EXPECT_EQ(PX_Ximage_alphaRowFromTop(i, 0), nullptr);
    EXPECT_EQ(PX_Ximage_hasAlpha(i), 0);
    // Starts at 1, so the 0 checked below must have been written by PX_Ximage_dib.
    std::size_t size = 1;
    EXPECT_EQ(PX_Ximage_dib(i, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(PX_Ximage_bitmapFile(i, nullptr, 0), 0u);
    EXPECT_EQ(PX_Ximage_alphaPgm(i, nullptr, 0), 0u);
  }
}

}  // namespace

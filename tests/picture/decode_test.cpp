// Decoding the PNG forms a province map can take: every colour type and bit depth, with and
// without transparency and background chunks, each beside its interlaced twin. Files come from
// python (png_writer.py, exactly the chunks asked for) and from ImageMagick; the expected rows,
// palettes and alpha planes are worked out from the pixel values the test wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picture/picture.h"
#include "picture_model.h"
#include "scratch_dir.h"

namespace {

using kr::test::decodeBytes;
using kr::test::ImagePtr;
using kr::test::PngSpec;

// One row of the table of forms. The two flags ask for optional chunks in the written file;
// interlacing is no flag because every case is run both ways.
struct PngCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool transparency;  // tRNS
  bool background;    // bKGD
};

// googletest prints a failing parameter through this operator and finds it by argument-dependent
// lookup, so it has to stay in the namespace of PngCase.
std::ostream& operator<<(std::ostream& out, const PngCase& c) {
  return out << c.name;
}

using kr::test::kGrey;
using kr::test::kGreyAlpha;
using kr::test::kPalette;
using kr::test::kRgb;
using kr::test::kRgba;

// The rows follow the combinations PNG permits: RGB and the alpha types exist only at 8 and 16
// bits, palettes go up to 8. The alpha types have no transparency rows because PNG forbids tRNS
// beside a full alpha channel. The names become test names, so they must be unique and use only
// letters, digits and underscores.
const PngCase kPngCases[] = {
    {"grey1", kGrey, 1, false, false},
    {"grey2", kGrey, 2, false, false},
    {"grey4", kGrey, 4, false, false},
    {"grey8", kGrey, 8, false, false},
    {"grey16", kGrey, 16, false, false},
    {"grey1_trns", kGrey, 1, true, false},
    {"grey2_trns", kGrey, 2, true, false},
    {"grey4_trns", kGrey, 4, true, false},
    {"grey8_trns", kGrey, 8, true, false},
    {"grey16_trns", kGrey, 16, true, false},
    {"grey2_trns_bkgd", kGrey, 2, true, true},
    {"grey8_trns_bkgd", kGrey, 8, true, true},
    {"grey16_trns_bkgd", kGrey, 16, true, true},
    {"rgb8", kRgb, 8, false, false},
    {"rgb16", kRgb, 16, false, false},
    {"rgb8_trns", kRgb, 8, true, false},
    {"rgb16_trns", kRgb, 16, true, false},
    {"rgb8_trns_bkgd", kRgb, 8, true, true},
    {"rgb16_trns_bkgd", kRgb, 16, true, true},
    {"palette1", kPalette, 1, false, false},
    {"palette2", kPalette, 2, false, false},
    {"palette4", kPalette, 4, false, false},
    {"palette8", kPalette, 8, false, false},
    {"palette1_trns", kPalette, 1, true, false},
    {"palette2_trns", kPalette, 2, true, false},
    {"palette4_trns", kPalette, 4, true, false},
    {"palette8_trns", kPalette, 8, true, false},
    {"palette2_trns_bkgd", kPalette, 2, true, true},
    {"palette8_trns_bkgd", kPalette, 8, true, true},
    {"grey_alpha8", kGreyAlpha, 8, false, false},
    {"grey_alpha16", kGreyAlpha, 16, false, false},
    {"grey_alpha8_bkgd", kGreyAlpha, 8, false, true},
    {"rgba8", kRgba, 8, false, false},
    {"rgba16", kRgba, 16, false, false},
    {"rgba8_bkgd", kRgba, 8, false, true},
    {"rgba16_bkgd", kRgba, 16, false, true},
};

// The grey ramp a palette-less picture gets: the four greys for 2 bits, else even steps.
std::array<int, 3> rampEntry(std::uint32_t depth, int fileDepth, std::uint32_t i) {
  // A 2-bit file is stored at a wider depth, so only the first four entries carry greys (0, 85,
  // 170, 255) and the rest are zero. Otherwise the step is 255 divided by the highest index: 255
  // at 1 bit, 17 at 4 bits, 1 at 8 bits.
  const int grey = fileDepth == 2 ? (i < 4 ? static_cast<int>(i * 85) : 0)
                                  : static_cast<int>(i * (255 / ((1u << depth) - 1)));
  return {grey, grey, grey};
}

// Checks the accessors first and then the raw block they describe. The dimensions, stride and
// entry count are asserted fatally because the later offsets are computed from them.
void expectLayout(const Ximage* image, const PngSpec& spec) {
  const std::uint32_t depth = kr::test::expectedDepth(spec);
  ASSERT_EQ(PX_Ximage_width(image), spec.width);
  ASSERT_EQ(PX_Ximage_height(image), spec.height);
  ASSERT_EQ(PX_Ximage_bitsPerPixel(image), depth);
  // Rows are rounded up to whole 32-bit words. For 13 pixels at 24 bits that is 312 bits, so (312
  // + 31) / 32 = 10 words or 40 bytes, one of them padding.
  const std::uint32_t stride = (spec.width * depth + 31) / 32 * 4;
  ASSERT_EQ(PX_Ximage_rowStride(image), stride);
  // Indexed depths always have a full palette, 16 entries at 4 bits for example, even if the file
  // defines fewer. At 24 bits there is none.
  const std::uint32_t entries = depth == 24 ? 0 : 1u << depth;
  ASSERT_EQ(PX_Ximage_colorCount(image), entries);
  EXPECT_EQ(PX_Ximage_hasAlpha(image), kr::test::expectAlphaPlane(spec) ? 1 : 0);
  // The block is what StretchDIBits takes: the header as stored, the palette, the rows.
  std::size_t size = 0;
  const std::uint8_t* dib = PX_Ximage_dib(image, &size);
  // For 13 x 9 at 8 bits this is 40 + 1024 + 16 * 9 = 1208 bytes.
  ASSERT_EQ(size, 40 + entries * 4 + std::size_t{stride} * spec.height);
  BitmapInfoHeader h{};
  // Decoding the header from the block tests the stored bytes themselves, independently of the
  // accessors. A positive height is what marks the rows as bottom-up.
  ASSERT_EQ(PX_BitmapInfoHeader_decode(dib, size, &h), 1);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, static_cast<std::int32_t>(spec.width));
  EXPECT_EQ(h.height, static_cast<std::int32_t>(spec.height));
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, depth);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.sizeImage, stride * spec.height);
  EXPECT_EQ(h.clrUsed, entries);
  EXPECT_EQ(PX_Ximage_palette(image), entries == 0 ? nullptr : dib + 40);
  // The last row seen from the top is the first in memory, directly after the header and palette.
  EXPECT_EQ(PX_Ximage_rowFromTop(image, spec.height - 1), dib + 40 + entries * 4);  // bottom-up
  // Row padding is zero.
  const std::size_t used = (std::size_t{spec.width} * depth + 7) / 8;
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    const std::uint8_t* row = PX_Ximage_rowFromTop(image, y);
    for (std::size_t i = used; i < stride; ++i) ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
  }
}

void expectPalette(const Ximage* image, const PngSpec& spec) {
  const std::uint32_t entries = PX_Ximage_colorCount(image);
  const std::uint8_t* palette = PX_Ximage_palette(image);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries are stored as blue, green, red and a reserved zero, which is why the comparisons
    // below read them backwards.
    const std::uint8_t* e = palette + i * 4;
    EXPECT_EQ(e[3], 0) << "entry " << i;
    if (spec.colorType == kPalette) {
      // Entries the file has come first; the rest stay zero. Transparent entries are blended, and
      // their pixels are checked by colour instead.
      if (i < spec.trns.size() && spec.trns[i] != 255) continue;
      const std::array<int, 3> want =
          i < spec.palette.size()
              ? std::array<int, 3>{spec.palette[i][0], spec.palette[i][1], spec.palette[i][2]}
              : std::array<int, 3>{0, 0, 0};
      EXPECT_EQ((std::array<int, 3>{e[2], e[1], e[0]}), want) << "entry " << i;
    } else {
      EXPECT_EQ((std::array<int, 3>{e[2], e[1], e[0]}),
                rampEntry(PX_Ximage_bitsPerPixel(image), spec.bitDepth, i))
          << "entry " << i;
    }
  }
}

void expectPixels(const Ximage* image, const PngSpec& spec) {
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    // The pointer is used only where an alpha value is expected, so a picture without a plane may
    // give null here.
    const std::uint8_t* alpha = PX_Ximage_alphaRowFromTop(image, y);
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const kr::test::ExpectedPixel want = kr::test::expectedPixel(spec, x, y);
      const std::array<int, 3> got = kr::test::decodedColour(image, x, y);
      for (int c = 0; c < 3; ++c) {
        // The tolerance comes with each expected pixel, so one comparison serves both exact
        // colours and those that involve rounding.
        ASSERT_NEAR(got[c], want.rgb[c], want.tolerance) << "pixel " << x << "," << y << " channel " << c;
      }
      // A negative alpha means that no plane value is expected for this pixel.
      if (want.alpha >= 0) {
        ASSERT_NE(alpha, nullptr);
        ASSERT_EQ(alpha[x], want.alpha) << "alpha of " << x << "," << y;
      }
      // Indexed pixels of an opaque palette picture keep the file's own index (2-bit ones widened).
      if (spec.colorType == kPalette && spec.trns.empty()) {
        // Colours alone would not notice two equal palette entries being swapped, so the index is
        // compared as well.
        ASSERT_EQ(kr::test::decodedIndex(image, x, y), spec.pixel(x, y)[0]) << "index of " << x << "," << y;
      }
    }
  }
}

// Comparing the whole block covers header, palette, pixels and padding at once, and is possible
// because padding is always zero.
void expectSamePicture(const Ximage* a, const Ximage* b) {
  std::size_t sizeA = 0;
  std::size_t sizeB = 0;
  const std::uint8_t* dibA = PX_Ximage_dib(a, &sizeA);
  const std::uint8_t* dibB = PX_Ximage_dib(b, &sizeB);
  ASSERT_EQ(sizeA, sizeB);
  EXPECT_EQ(std::memcmp(dibA, dibB, sizeA), 0) << "the DIB blocks differ";
  ASSERT_EQ(PX_Ximage_hasAlpha(a), PX_Ximage_hasAlpha(b));
  // With no alpha plane the condition stops the loop before the first row. Rows are compared one
  // by one over the width, at one byte per pixel, so the result does not depend on how the plane
  // lays out its rows.
  for (std::uint32_t y = 0; PX_Ximage_hasAlpha(a) && y < PX_Ximage_height(a); ++y) {
    EXPECT_EQ(
        std::memcmp(PX_Ximage_alphaRowFromTop(a, y), PX_Ximage_alphaRowFromTop(b, y), PX_Ximage_width(a)), 0)
        << "alpha row " << y;
  }
}

// Holds no state of its own; it only ties the test to its PngCase parameter.
class PngForms : public testing::TestWithParam<PngCase> {};

// The plain file is checked against values computed from the spec, and the interlaced one only
// against the decoded plain picture. Equality there carries all the earlier checks over to the
// twin.
TEST_P(PngForms, DecodeToTheDibLayoutAndMatchTheirInterlacedTwin) {
  const PngCase& c = GetParam();
  kr::test::ScratchDir dir;
  PngSpec plain = kr::test::makeSpec(c.colorType, c.bitDepth, c.transparency, c.background);
  // The twin is a copy with only the interlace flag changed, so both files hold the same pixels,
  // palette and chunks and any difference comes from decoding the passes.
  PngSpec twin = plain;
  twin.interlace = true;
  kr::test::writePngs({{plain, dir.file("plain.png")}, {twin, dir.file("interlaced.png")}}, dir.path());
  int ok = 0;
  PxFailure failure{};
  const ImagePtr image = decodeBytes(dir.read("plain.png"), &ok, &failure);
  // Without this stop a failed decode would hand the helpers below no valid picture; the reason
  // from the decoder becomes the failure text.
  ASSERT_EQ(ok, 1) << failure.reason;
  expectLayout(image.get(), plain);
  expectPalette(image.get(), plain);
  expectPixels(image.get(), plain);
  const ImagePtr interlaced = decodeBytes(dir.read("interlaced.png"), &ok, &failure);
  ASSERT_EQ(ok, 1) << failure.reason;
  expectSamePicture(image.get(), interlaced.get());
}

std::string caseName(const testing::TestParamInfo<PngCase>& c) {
  return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Picture, PngForms, testing::ValuesIn(kPngCases), caseName);

}  // namespace

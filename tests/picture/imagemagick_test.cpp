// Pictures as a common tool writes them: ImageMagick's convert, from raw pixels the test made, in
// the colour type and depth asked for (checked in the file's header) and as interlaced twins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picture/picture.h"
#include "picture_model.h"
#include "scratch_dir.h"

namespace {

using kr::test::decodeBytes;
using kr::test::ImagePtr;

// 19 is no multiple of 8, so rows of 1-bit and 4-bit pixels end inside a byte. Both sides exceed
// the 8 by 8 block of PNG interlacing without being a multiple of it.
constexpr std::uint32_t kWidth = 19;
constexpr std::uint32_t kHeight = 11;

// Picks the formula in rawPixel. It has to suit the form asked for: a palette case needs few
// colours, the 1-bit case pure black and white, the 4-bit case greys that 4 bits can hold.
enum class Content {
  colours,
  fewColours,
  fewColoursCutOut,
  greys,
  blackWhite,
  greysOf16,
  translucent,
  greyTranslucent
};

struct MagickCase {
  const char* name;
  int colorType;  // asked for and checked
  int bitDepth;
  Content content;
  // Sets the range of rawPixel too: colours and greys scale to it, while the other contents return
  // values up to 255 and so belong with 8.
  int rawDepth;  // 8 or 16 bits per raw sample
  // ImageMagick keeps binary transparency in a palette only in its own PNG8 form.
  bool png8 = false;
  // The file keeps ImageMagick's gamma and colour-space chunks: libpng must not recolour it.
  bool gamma = false;
};

std::ostream& operator<<(std::ostream& out, const MagickCase& c) {
  return out << c.name;
}

const MagickCase kMagickCases[] = {
    {"rgb8", kr::test::kRgb, 8, Content::colours, 8},
    {"rgb8_gamma", kr::test::kRgb, 8, Content::colours, 8, false, true},
    {"palette8_gamma", kr::test::kPalette, 8, Content::fewColours, 8, false, true},
    {"rgb16", kr::test::kRgb, 16, Content::colours, 16},
    {"rgba8", kr::test::kRgba, 8, Content::translucent, 8},
    {"grey1", kr::test::kGrey, 1, Content::blackWhite, 8},
    {"grey4", kr::test::kGrey, 4, Content::greysOf16, 8},
    {"grey8", kr::test::kGrey, 8, Content::greys, 8},
    {"grey16", kr::test::kGrey, 16, Content::greys, 16},
    {"grey_alpha8", kr::test::kGreyAlpha, 8, Content::greyTranslucent, 8},
    {"palette8", kr::test::kPalette, 8, Content::fewColours, 8},
    {"palette8_cut_out", kr::test::kPalette, 8, Content::fewColoursCutOut, 8, true},
};

// Red, green, blue, alpha of each pixel, at the raw depth.
std::array<std::uint32_t, 4> rawPixel(const MagickCase& c, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t m = c.rawDepth == 16 ? 65535 : 255;
  const std::uint32_t a = (x * 29 + y * 61) % 256;
  const std::uint32_t grey = ((x * 13 + y * 7) * (m == 255 ? 5 : 1301)) % (m + 1);
  switch (c.content) {
    case Content::colours:
      // m / 255 is 1 or 257, so the factors grow with the depth: at x = 1, y = 0 red is 97 * 14 %
      // 256 = 78 in 8 bits and 97 * 270 = 26190 in 16.
      return {(x * 97 + y * 3) * (m / 255 + 13) % (m + 1), (x * 11 + y * 71) * (m / 255 + 7) % (m + 1),
              (x * 5 + y * 131) * (m / 255 + 3) % (m + 1), m};
    case Content::fewColours:
    case Content::fewColoursCutOut: {
      // Blocks 3 wide and 2 high take one of 12 colours. Colour 5, for instance at x 15 to 17 in
      // rows 0 and 1, is the one cut out.
      const std::uint32_t k = (x / 3 + y / 2 * 7) % 12;
      const bool cut = c.content == Content::fewColoursCutOut && k == 5;
      return {k * 21, 255 - k * 17, (k * 53) % 256, cut ? 0u : 255u};
    }
    case Content::greys:
      return {grey, grey, grey, m};
    case Content::blackWhite: {
      const std::uint32_t v = (x + y) % 3 == 0 ? 255 : 0;
      return {v, v, v, 255};
    }
    case Content::greysOf16: {
      // Multiples of 17 from 0 to 255 are the greys 4 bits can express exactly: n * 17 becomes n
      // and expands back.
      const std::uint32_t v = (x + y * 5) % 16 * 17;
      return {v, v, v, 255};
    }
    case Content::translucent:
      // Column 0 is fully transparent. In the RGBA file its colours must still come out unchanged,
      // as expectedColour demands.
      return {(x * 41) % 256, (y * 23) % 256, (x * y * 7) % 256, x == 0 ? 0 : a};
    case Content::greyTranslucent:
      return {(x * 41) % 256, (x * 41) % 256, (x * 41) % 256, x == 0 ? 0 : a};
  }
  return {};
}

std::string rawPixels(const MagickCase& c) {
  std::string raw;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (std::uint32_t v : rawPixel(c, x, y)) {
        if (c.rawDepth == 16) raw += static_cast<char>(v >> 8);  // big-endian, as convert reads raw samples
        raw += static_cast<char>(v & 0xFF);
      }
    }
  }
  return raw;
}

std::string convertToPng(const MagickCase& c, const kr::test::ScratchDir& dir, bool interlace) {
  // Both calls write the same raw pixels, so the plain file and its twin show the same picture.
  dir.put("in.raw", rawPixels(c));
  const std::string out = dir.file(interlace ? "interlaced.png" : "plain.png").string();
  const std::string form = c.png8 ? " 'PNG8:"
                                  : " -define png:color-type=" + std::to_string(c.colorType) +
                                        " -define png:bit-depth=" + std::to_string(c.bitDepth) + " 'PNG:";
  // Raw samples carry no header, so size, depth and byte order are spelled out. bKGD is left out
  // because a background in the file would replace the grey 192 that expectedColour blends onto.
  const std::string command =
      "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -depth " +
      std::to_string(c.rawDepth) + " -endian MSB 'rgba:" + dir.file("in.raw").string() +
      "' -define png:exclude-chunk=bKGD,tIME,tEXt,zTXt,iTXt,date" + (c.gamma ? "" : ",cHRM,gAMA,sRGB") +
      (interlace ? " -interlace PNG" : " -interlace none") + form + out + "'";
  EXPECT_EQ(kr::test::run(command), 0) << command;
  return kr::test::readBytes(out);
}

// The colour each pixel must show: opaque pixels as they are, 8-bit RGBA ones too (their alpha
// goes to the plane), everything else blended onto grey 192.
std::array<int, 3> expectedColour(const MagickCase& c, std::uint32_t x, std::uint32_t y, int* tolerance) {
  const auto p = rawPixel(c, x, y);
  const double m = c.rawDepth == 16 ? 65535 : 255;
  const auto to8 = [&](double v) {
    return c.rawDepth == 16 ? static_cast<int>(v) >> 8 : static_cast<int>(v + 0.5);
  };
  const bool keepsAlpha = c.colorType == kr::test::kRgba && c.bitDepth == 8;
  const double a = keepsAlpha ? m : p[3];
  const double bg = 192.0 * m / 255;
  *tolerance = a == 0 || a == m ? 0 : 1;
  // Grey 41 with alpha 29 (grey_alpha8 at x = 1, y = 0) gives (41 * 29 + 192 * 226) / 255 =
  // 174.83, so 175, give or take 1.
  return {to8(kr::test::blend(p[0], a, bg, m)), to8(kr::test::blend(p[1], a, bg, m)),
          to8(kr::test::blend(p[2], a, bg, m))};
}

class MagickForms : public testing::TestWithParam<MagickCase> {};

TEST_P(MagickForms, DecodeAsWrittenAndMatchTheirInterlacedTwin) {
  const MagickCase& c = GetParam();
  kr::test::ScratchDir dir;
  const std::string plain = convertToPng(c, dir, false);
  const std::string interlaced = convertToPng(c, dir, true);
  // IHDR's data starts at byte 16 with width and height; depth is byte 24, colour type 25 and
  // interlace 28, so the files must reach past that.
  ASSERT_GT(plain.size(), 29u);
  ASSERT_GT(interlaced.size(), 29u);
  // The file is of the form the case names.
  ASSERT_EQ(plain[24], c.bitDepth);
  ASSERT_EQ(plain[25], c.colorType);
  ASSERT_EQ(plain[28], 0);
  ASSERT_EQ(interlaced[28], 1);
  ASSERT_EQ(plain.find("gAMA") != std::string::npos, c.gamma);

  int ok = 0;
  PxFailure failure{};
  const ImagePtr image = decodeBytes(plain, &ok, &failure);
  ASSERT_EQ(ok, 1) << failure.reason;
  ASSERT_EQ(PX_Ximage_width(image.get()), kWidth);
  ASSERT_EQ(PX_Ximage_height(image.get()), kHeight);
  // Grey with 8-bit alpha is flattened, so RGBA is the one form in the table with a plane.
  const bool alphaPlane = c.colorType == kr::test::kRgba;
  ASSERT_EQ(PX_Ximage_hasAlpha(image.get()), alphaPlane ? 1 : 0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      int tolerance = 0;
      const auto want = expectedColour(c, x, y, &tolerance);
      const auto got = kr::test::decodedColour(image.get(), x, y);
      for (int i = 0; i < 3; ++i)
        ASSERT_NEAR(got[i], want[i], tolerance) << x << "," << y << " channel " << i;
      if (alphaPlane) {
        ASSERT_EQ(PX_Ximage_alphaRowFromTop(image.get(), y)[x], rawPixel(c, x, y)[3]);
      }
    }
  }

  const ImagePtr twin = decodeBytes(interlaced, &ok, &failure);
  ASSERT_EQ(ok, 1) << failure.reason;
  std::size_t size = 0;
  std::size_t twinSize = 0;
  const std::uint8_t* dib = PX_Ximage_dib(image.get(), &size);
  const std::uint8_t* twinDib = PX_Ximage_dib(twin.get(), &twinSize);
  ASSERT_EQ(size, twinSize);
  // The twin's pixels are not checked one by one: equal blocks, with header, palette and rows,
  // carry the colour checks above over to it.
  EXPECT_EQ(std::memcmp(dib, twinDib, size), 0);
}

std::string caseName(const testing::TestParamInfo<MagickCase>& c) {
  // gtest needs these names to be unique and made of letters, digits and underscores, which binds
  // the names in kMagickCases.
  return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Picture, MagickForms, testing::ValuesIn(kMagickCases), caseName);

}  // namespace

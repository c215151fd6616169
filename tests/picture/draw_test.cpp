// Drawing the decoded picture stretched onto a 32-bit surface, and the files a viewer opens: the
// bitmap file and the alpha plane, read back by ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture_model.h"
#include "scratch_dir.h"

namespace {

using kr::test::decodeBytes;
using kr::test::ImagePtr;
using kr::test::PngSpec;

// The pictures written in one run of the PNG writer, decoded.
std::vector<ImagePtr> decodedSpecs(const std::vector<PngSpec>& specs, const kr::test::ScratchDir& dir) {
  // The paths are numbered by position, so the files, and later the returned images, keep the
  // order of specs and callers can pair images[k] with specs[k].
  std::vector<std::pair<PngSpec, std::filesystem::path>> files;
  for (std::size_t i = 0; i < specs.size(); ++i)
    files.emplace_back(specs[i], dir.file(std::to_string(i) + ".png"));
  kr::test::writePngs(files, dir.path());
  std::vector<ImagePtr> images;
  for (const auto& [spec, path] : files) {
    int ok = 0;
    PxFailure failure{};
    // A failed decode still adds its image, so the positions behind it do not shift.
    images.push_back(decodeBytes(kr::test::readBytes(path), &ok, &failure));
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_EQ(ok, 1) << failure.reason;
  }
  return images;
}

// Runs the list version with one element and moves the image out of the temporary vector. The file
// is named 0.png, so a second call in the same directory reuses that name.
ImagePtr decodedSpec(const PngSpec& spec, const kr::test::ScratchDir& dir) {
  return std::move(decodedSpecs({spec}, dir).front());
}

struct DrawCase {
  const char* name;
  int colorType;
  int bitDepth;
  std::int32_t x, y, width, height;  // the target rectangle
};

TEST(PictureDraw, StretchesByNearestPixelAndClipsToTheSurface) {
  // The specs are 13 by 9 pixels, so 26 by 18 doubles them and 5 by 4 shrinks them. The last three
  // rectangles reach past the 40 by 30 surface, one at the top left and two at the bottom right.
  const DrawCase cases[] = {
      {"same size, palette", kr::test::kPalette, 4, 0, 0, 13, 9},
      {"doubled, RGB", kr::test::kRgb, 8, 0, 0, 26, 18},
      {"shrunk, grey", kr::test::kGrey, 8, 2, 1, 5, 4},
      {"stretched unevenly, 2-bit palette", kr::test::kPalette, 2, 3, 2, 30, 7},
      {"one pixel larger than the surface, 1-bit", kr::test::kGrey, 1, 0, 0, 41, 31},
      {"hanging over the top left, RGBA", kr::test::kRgba, 8, -7, -5, 29, 20},
      {"hanging over the bottom right", kr::test::kRgb, 16, 30, 25, 20, 20},
  };
  constexpr std::int32_t kSurfaceWidth = 40;
  constexpr std::int32_t kSurfaceHeight = 30;
  // Differs from 255, the alpha byte that drawing must write, so a drawn pixel and an untouched
  // one can be told apart whatever their colour.
  constexpr std::uint8_t kUntouched = 0x5C;
  kr::test::ScratchDir dir;
  std::vector<PngSpec> specs;
  for (const DrawCase& c : cases) specs.push_back(kr::test::makeSpec(c.colorType, c.bitDepth, false, false));
  const std::vector<ImagePtr> images = decodedSpecs(specs, dir);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const DrawCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const PngSpec& spec = specs[k];
    const ImagePtr& image = images[k];
    ASSERT_NE(image->dib, nullptr);
    std::vector<std::uint8_t> pixels(kSurfaceWidth * kSurfaceHeight * 4, kUntouched);
    PxSurface surface{pixels.data(), kSurfaceWidth, kSurfaceHeight, kSurfaceWidth * 4};
    PX_Ximage_Draw(image.get(), &surface, c.x, c.y, c.width, c.height);
    for (std::int32_t sy = 0; sy < kSurfaceHeight; ++sy) {
      for (std::int32_t sx = 0; sx < kSurfaceWidth; ++sx) {
        const std::uint8_t* p = &pixels[(sy * kSurfaceWidth + sx) * 4];
        // Position inside the target rectangle, negative to the left of it. With x = -7, surface
        // column 0 is target column 7 and shows source column int(7.5 * 13 / 29) = 3.
        const std::int32_t tx = sx - c.x;
        const std::int32_t ty = sy - c.y;
        if (tx < 0 || ty < 0 || tx >= c.width || ty >= c.height) {
          ASSERT_EQ(p[0], kUntouched) << "outside the rectangle at " << sx << "," << sy;
          ASSERT_EQ(p[3], kUntouched);
          continue;
        }
        // The source pixel under the target pixel's centre; the alpha plane is not drawn.
        const auto px = static_cast<std::uint32_t>((tx + 0.5) * spec.width / c.width);
        // Nine source rows shrunk to 4 show rows 1, 3, 5 and 7: 0.5 * 9 / 4 = 1.125 gives 1, and
        // 3.5 * 9 / 4 = 7.875 gives 7. As ty is at most height - 1, the result stays below
        // spec.height.
        const auto py = static_cast<std::uint32_t>((ty + 0.5) * spec.height / c.height);
        const kr::test::ExpectedPixel want = kr::test::expectedPixel(spec, px, py);
        // Surface bytes run blue, green, red, alpha, while want.rgb starts with red. The tolerance
        // is 0 for these specs, since none of them is blended.
        ASSERT_NEAR(p[2], want.rgb[0], want.tolerance) << sx << "," << sy;
        ASSERT_NEAR(p[1], want.rgb[1], want.tolerance) << sx << "," << sy;
        ASSERT_NEAR(p[0], want.rgb[2], want.tolerance) << sx << "," << sy;
        // Even the RGBA case must give 255 here, though its alpha samples differ from pixel to
        // pixel.
        ASSERT_EQ(p[3], 255);
      }
    }
  }
}

TEST(PictureDraw, NothingToDrawLeavesTheSurfaceAlone) {
  kr::test::ScratchDir dir;
  const ImagePtr image = decodedSpec(kr::test::makeSpec(kr::test::kRgb, 8, false, false), dir);
  ImagePtr empty(PX_Ximage_New(PX_KIND_PNG));
  std::vector<std::uint8_t> pixels(8 * 8 * 4, 7);
  PxSurface surface{pixels.data(), 8, 8, 32};
  PX_Ximage_Draw(empty.get(), &surface, 0, 0, 8, 8);
  PX_Ximage_Draw(nullptr, &surface, 0, 0, 8, 8);
  PX_Ximage_Draw(image.get(), nullptr, 0, 0, 8, 8);
  PX_Ximage_Draw(image.get(), &surface, 0, 0, 0, 8);
  PX_Ximage_Draw(image.get(), &surface, 0, 0, 8, -3);
  PX_Ximage_Draw(image.get(), &surface, 8, 0, 8, 8);   // right of the surface
  PX_Ximage_Draw(image.get(), &surface, 0, -8, 8, 8);  // above it
  // Nothing resets the buffer between the calls, so one comparison covers them all.
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(8 * 8 * 4, 7));
}

struct FileCase {
  const char* name;
  int colorType;
  int bitDepth;
};

// A bitmap viewer (ImageMagick) reads the written files back as the pixels the PNG held.
TEST(PictureFiles, BitmapAndAlphaFilesReadBackInAViewer) {
  // By expectedDepth these become DIBs of 1, 4, 4, 8, 24, 24 and 24 bits, so files with and
  // without a palette are read back.
  const FileCase cases[] = {
      {"1-bit grey", kr::test::kGrey, 1},
      {"2-bit palette", kr::test::kPalette, 2},
      {"4-bit grey", kr::test::kGrey, 4},
      {"8-bit palette", kr::test::kPalette, 8},
      {"24-bit RGB", kr::test::kRgb, 8},
      {"RGBA with its alpha", kr::test::kRgba, 8},
      {"16-bit grey-alpha", kr::test::kGreyAlpha, 16},
  };
  kr::test::ScratchDir dir;
  std::vector<PngSpec> specs;
  for (const FileCase& c : cases) specs.push_back(kr::test::makeSpec(c.colorType, c.bitDepth, false, false));
  const std::vector<ImagePtr> images = decodedSpecs(specs, dir);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const FileCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const PngSpec& spec = specs[k];
    const ImagePtr& image = images[k];
    std::string bmp(PX_Ximage_bitmapFile(image.get(), nullptr, 0), '\0');
    ASSERT_GT(bmp.size(), 54u);
    ASSERT_EQ(PX_Ximage_bitmapFile(image.get(), reinterpret_cast<std::uint8_t*>(bmp.data()), bmp.size()),
              bmp.size());
    dir.put("out.bmp", bmp);
    ASSERT_EQ(kr::test::run("convert '" + dir.file("out.bmp").string() +
                            "' -depth 8 'rgb:" + dir.file("out.rgb").string() + "'"),
              0);
    const std::string rgb = dir.read("out.rgb");
    ASSERT_EQ(rgb.size(), std::size_t{spec.width} * spec.height * 3);
    // The DIB keeps its rows from the bottom up and convert writes the top row first, so a picture
    // written upside down would fail here.
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      for (std::uint32_t x = 0; x < spec.width; ++x) {
        const kr::test::ExpectedPixel want = kr::test::expectedPixel(spec, x, y);
        for (int i = 0; i < 3; ++i) {
          ASSERT_EQ(static_cast<std::uint8_t>(rgb[(y * spec.width + x) * 3 + i]), want.rgb[i])
              << x << "," << y << " channel " << i;
        }
      }
    }
    const std::size_t pgmSize = PX_Ximage_alphaPgm(image.get(), nullptr, 0);
    ASSERT_EQ(pgmSize != 0, kr::test::expectAlphaPlane(spec));
    // Size 0 means there is no alpha plane; just the last two cases go on from here.
    if (pgmSize == 0) continue;
    std::string pgm(pgmSize, '\0');
    PX_Ximage_alphaPgm(image.get(), reinterpret_cast<std::uint8_t*>(pgm.data()), pgm.size());
    dir.put("alpha.pgm", pgm);
    ASSERT_EQ(kr::test::run("convert '" + dir.file("alpha.pgm").string() +
                            "' -depth 8 'gray:" + dir.file("alpha.gray").string() + "'"),
              0);
    const std::string grey = dir.read("alpha.gray");
    ASSERT_EQ(grey.size(), std::size_t{spec.width} * spec.height);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      for (std::uint32_t x = 0; x < spec.width; ++x) {
        ASSERT_EQ(static_cast<std::uint8_t>(grey[y * spec.width + x]),
                  kr::test::expectedPixel(spec, x, y).alpha)
            << x << "," << y;
      }
    }
  }
}

TEST(PictureFiles, ShortBuffersGetOnlyWhatFits) {
  kr::test::ScratchDir dir;
  const ImagePtr image = decodedSpec(kr::test::makeSpec(kr::test::kRgba, 8, false, false), dir);
  const std::size_t bmpSize = PX_Ximage_bitmapFile(image.get(), nullptr, 0);
  const std::size_t pgmSize = PX_Ximage_alphaPgm(image.get(), nullptr, 0);
  // All four are shorter than either file: the bitmap needs 54 + 9 * 40 = 414 bytes and the alpha
  // plane holds 13 * 9 = 117 values. 14 stops after the bitmap's file header, 60 six bytes into
  // its pixels.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{14}, std::size_t{60}}) {
    // Sixteen guard bytes behind the announced capacity catch a write past it.
    std::vector<std::uint8_t> out(capacity + 16, 0xEE);
    // The full size comes back even when the buffer is short, so a caller can tell that the file
    // was cut.
    EXPECT_EQ(PX_Ximage_bitmapFile(image.get(), out.data(), capacity), bmpSize);
    EXPECT_EQ(PX_Ximage_alphaPgm(image.get(), out.data(), capacity), pgmSize);
    for (std::size_t i = capacity; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << "byte " << i << " of " << capacity;
  }
}

}  // namespace

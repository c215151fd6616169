// The decoder through the command line: `veltrix-cli picture` and the province-map line of
// `veltrix-cli inspect`, run as the program itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "picture/picture.h"
#include "picture_model.h"
#include "scratch_dir.h"

namespace {

using kr::test::PngSpec;

// What one run of the program left behind; status is its exit code, or -1 when it did not exit
// normally, for instance after a signal.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The shell first changes into the scratch directory, so arguments and messages can use bare file
// names. The arguments are left unquoted for the shell to split, while the paths are quoted. Both
// output streams go to fixed files there, which the next run in the same directory overwrites, so
// they are read before returning.
CliRun runCli(const kr::test::ScratchDir& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.path().string() + "' && '" KR_BINARY_DIR "/app/cli/veltrix-cli' " +
                              arguments + " >cli.out 2>cli.err";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("cli.out"), dir.read("cli.err")};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The bitmap file as ImageMagick reads it, as red, green, blue bytes.
std::string viewerPixels(const kr::test::ScratchDir& dir, const char* file, const char* form) {
  // Converting to raw 8-bit samples removes the header, padding and row order of the file. What
  // remains is one byte per channel from the top row down, checked by a reader independent of the
  // code under test.
  EXPECT_EQ(kr::test::run("convert '" + dir.file(file).string() + "' -depth 8 '" + form + ":" +
                          dir.file("view.raw").string() + "'"),
            0);
  return dir.read("view.raw");
}

// The two pictures differ in having an alpha channel, which covers both outcomes of --alpha.
// Without a plane the command still succeeds and writes the bitmap, but says so on the error
// stream and creates no file.
TEST(PictureCommand, WritesTheBitmapAndTheAlphaPlane) {
  kr::test::ScratchDir dir;
  const PngSpec rgb = kr::test::makeSpec(kr::test::kRgb, 8, false, false);
  const PngSpec rgba = kr::test::makeSpec(kr::test::kRgba, 8, false, false);
  kr::test::writePngs({{rgb, dir.file("rgb.png")}, {rgba, dir.file("rgba.png")}}, dir.path());
  struct Case {
    const PngSpec* spec;
    const char* input;
  };
  for (const Case& c : {Case{&rgb, "rgb.png"}, Case{&rgba, "rgba.png"}}) {
    SCOPED_TRACE(c.input);
    // Removing the plane of an earlier pass makes the existence check below speak for this run
    // alone.
    std::filesystem::remove(dir.file("out.pgm"));
    const CliRun r = runCli(dir, std::string("picture ") + c.input + " -o out.bmp --alpha out.pgm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "13 x 9, 24 bits per pixel")) << r.out;
    const std::string pixels = viewerPixels(dir, "out.bmp", "rgb");
    // A picture of 13 x 9 gives 351 bytes here, and 117 for the alpha plane further down. The size
    // is asserted first because the loops index by the expected dimensions.
    ASSERT_EQ(pixels.size(), std::size_t{c.spec->width} * c.spec->height * 3);
    for (std::uint32_t i = 0; i < c.spec->width * c.spec->height; ++i) {
      const auto want = kr::test::expectedPixel(*c.spec, i % c.spec->width, i / c.spec->width);
      // char may be signed, so a sample such as 200 would compare as -56 without the cast.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(static_cast<std::uint8_t>(pixels[i * 3 + k]), want.rgb[k]) << i;
    }
    const bool alpha = kr::test::expectAlphaPlane(*c.spec);
    ASSERT_EQ(std::filesystem::exists(dir.file("out.pgm")), alpha);
    if (!alpha) {
      EXPECT_TRUE(contains(r.err, "has no alpha plane")) << r.err;
      continue;
    }
    const std::string plane = viewerPixels(dir, "out.pgm", "gray");
    ASSERT_EQ(plane.size(), std::size_t{c.spec->width} * c.spec->height);
    for (std::uint32_t i = 0; i < c.spec->width * c.spec->height; ++i) {
      ASSERT_EQ(static_cast<std::uint8_t>(plane[i]),
                kr::test::expectedPixel(*c.spec, i % c.spec->width, i / c.spec->width).alpha)
          << i;
    }
  }
}

// Each bad input must end with status 1 and a message naming the cause, and must leave the output
// paths as they were.
TEST(PictureCommand, BadInputFailsWithAMessageAndWritesNothing) {
  kr::test::ScratchDir dir;
  PngSpec hostile = kr::test::makeSpec(kr::test::kRgb, 8, false, false);
  // Only the header claims a side one above PX_MAX_SIDE; it tests that the size limit is applied
  // to what the file declares.
  hostile.headerWidth = PX_MAX_SIDE + 1;
  hostile.headerHeight = 9;
  kr::test::writePngs({{kr::test::makeSpec(kr::test::kGrey, 4, false, false), dir.file("good.png")},
                       {hostile, dir.file("hostile.png")}},
                      dir.path());
  const std::string good = dir.read("good.png");
  // Half of a valid file keeps the PNG start, so it gets past the format check and fails inside
  // libpng instead.
  dir.put("cut.png", good.substr(0, good.size() / 2));
  dir.put("empty.png", "");
  // The JPEG and BMP are valid pictures, so their refusal is about the format and not about
  // damage.
  ASSERT_EQ(kr::test::run("convert -size 8x8 xc:red '" + dir.file("red.jpg").string() + "'"), 0);
  ASSERT_EQ(kr::test::run("convert -size 8x8 xc:red '" + dir.file("red.bmp").string() + "'"), 0);
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"cut.png", "cut.png is no picture: libpng"}, {"empty.png", "is no picture: no picture data (0 bytes)"},
      {"red.jpg", "is no picture: not a PNG"},      {"red.bmp", "is no picture: not a PNG"},
      {"hostile.png", "hostile.png is no picture"}, {"missing.png", "cannot read missing.png"},
  };
  // An existing file with known content shows whether the output was opened before decoding
  // succeeded: early truncation would lose this text.
  dir.put("kept.bmp", "the previous file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const CliRun r = runCli(dir, std::string("picture ") + c.input + " -o kept.bmp --alpha new.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(dir.read("kept.bmp"), "the previous file");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.pgm")));
  }
  // The input is valid here, so only the missing option can cause the failure. Its exact status is
  // left open.
  EXPECT_NE(runCli(dir, "picture good.png").status, 0);  // -o is required
}

TEST(PictureCommand, InspectSaysWhetherTheProvinceMapDecodes) {
  kr::test::ScratchDir dir;
  // The map has palette transparency on purpose. It is blended into the colours and yields no
  // alpha plane, hence the false for alpha below.
  kr::test::writePngs({{kr::test::makeSpec(kr::test::kPalette, 8, true, false), dir.file("map.png")}},
                      dir.path());
  ASSERT_EQ(kr::test::run("convert -size 8x8 xc:red '" + dir.file("map.jpg").string() + "'"), 0);
  struct Case {
    const char* manifest;
    const char* line;
    bool decodes;
  };
  // A map that cannot be decoded is still packed, and inspect still exits with 0: the fault is
  // reported, not treated as an error. The hex bytes pass the format check, as their message comes
  // from libpng, unlike that of the JPEG.
  const Case cases[] = {
      {R"({"sections": {"provinceMap": "map.png"}})", "province map: decodes, 13 x 9, 8 bits per pixel",
       true},
      {R"({"sections": {"provinceMap": "map.jpg"}})", "province map: does not decode (not a PNG picture)",
       false},
      {R"({"sections": {"provinceMap": {"hex": "89504E470D0A1A0A0000"}}})",
       "province map: does not decode (libpng", false},
      {R"({})", "province map: none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    kr::test::writeText(dir.file("m.json"), c.manifest);
    ASSERT_EQ(runCli(dir, "pack m.json -o m.dkr").status, 0);
    const CliRun text = runCli(dir, "inspect m.dkr");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, c.line)) << text.out;
    const CliRun json = runCli(dir, "inspect --json m.dkr");
    ASSERT_EQ(json.status, 0) << json.err;
    // part is const, so reading a key does not create it: decodes has to be present in every case,
    // including the manifest without a map.
    const nlohmann::json part = nlohmann::json::parse(json.out)["provinceMap"];
    EXPECT_EQ(part["decodes"], c.decodes);
    if (c.decodes) {
      EXPECT_EQ(part["width"], 13);
      EXPECT_EQ(part["height"], 9);
      EXPECT_EQ(part["bitsPerPixel"], 8);
      EXPECT_EQ(part["alpha"], false);
    }
  }
}

}  // namespace

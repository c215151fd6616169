// What a decoded picture must look like, worked out from the pixel values a test wrote into its
// PNG file (never from the decoder), and the two makers of those files: python (png_writer.py,
// chunk by chunk) and ImageMagick's convert.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace kr::test {

enum PngColorType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

inline int channelsOf(int colorType) {
  switch (colorType) {
    case kRgb:
      return 3;
    case kGreyAlpha:
      return 2;
    case kRgba:
      return 4;
    default:
      return 1;
  }
}

// A picture as the test writes it: the file's own sample values.
struct PngSpec {
  int colorType = kRgb;
  int bitDepth = 8;
  std::uint32_t width = 13;
  std::uint32_t height = 9;
  std::vector<std::uint32_t> samples;  // width * height * channels, row by row
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint32_t> trns;  // palette alphas, or the transparent grey / r, g, b
  std::vector<std::uint32_t> bkgd;  // palette index, or grey / r, g, b in the file's scale
  bool interlace = false;
  // Sides written into IHDR instead of the real ones, for hostile headers (0: the real ones).
  std::uint32_t headerWidth = 0;
  std::uint32_t headerHeight = 0;
  // A tEXt chunk of this many bytes before the pixels, whose length field says textClaim.
  std::uint32_t textSize = 0;
  std::uint32_t textClaim = 0;

  std::uint32_t maxSample() const { return (1u << bitDepth) - 1; }
  const std::uint32_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return &samples[(std::size_t{y} * width + x) * channelsOf(colorType)];
  }
};

// Sample values that reach 0 and the maximum and differ from pixel to pixel and channel to channel.
inline std::uint32_t sampleAt(const PngSpec& s, std::uint32_t x, std::uint32_t y, int channel) {
  const std::uint32_t m = s.maxSample();
  if (x == 0 && y == 0) return channel == 3 || (s.colorType == kGreyAlpha && channel == 1) ? m / 2 : 0;
  if (x == s.width - 1 && y == 0) return m;
  const std::uint64_t v = std::uint64_t{x} * 37 + std::uint64_t{y} * 91 + std::uint64_t(channel) * 53;
  return static_cast<std::uint32_t>((v * (m > 255 ? 2311 : 7)) % (std::uint64_t{m} + 1));
}

inline PngSpec makeSpec(int colorType, int bitDepth, bool transparency, bool background) {
  PngSpec s;
  s.colorType = colorType;
  s.bitDepth = bitDepth;
  const int channels = channelsOf(colorType);
  if (colorType == kPalette) {
    const std::uint32_t entries = bitDepth == 8 ? 200 : 1u << bitDepth;
    for (std::uint32_t i = 0; i < entries; ++i) {
      s.palette.push_back({static_cast<std::uint8_t>(i * 41 + 3), static_cast<std::uint8_t>(255 - i * 13),
                           static_cast<std::uint8_t>(i * 97 + 50)});
    }
    for (std::uint32_t y = 0; y < s.height; ++y) {
      for (std::uint32_t x = 0; x < s.width; ++x) s.samples.push_back((x * 3 + y * 5) % entries);
    }
    if (transparency) {
      const std::uint32_t alphas[] = {0, 255, 128, 1, 200, 64};
      for (std::uint32_t i = 0; i < entries && i < 6; ++i) s.trns.push_back(alphas[i]);
    }
    if (background) s.bkgd = {entries - 1};
    return s;
  }
  for (std::uint32_t y = 0; y < s.height; ++y) {
    for (std::uint32_t x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) s.samples.push_back(sampleAt(s, x, y, c));
    }
  }
  const int colours = colorType == kRgb || colorType == kRgba ? 3 : 1;
  if (transparency) s.trns.assign(s.pixel(1, 1), s.pixel(1, 1) + colours);
  if (background) {
    for (int c = 0; c < colours; ++c)
      s.bkgd.push_back((s.maxSample() / 3 + std::uint32_t(c) * s.maxSample() / 5));
  }
  return s;
}

inline nlohmann::json specJson(const PngSpec& s, const std::filesystem::path& path) {
  nlohmann::json f = {{"path", path.string()},    {"width", s.width},       {"height", s.height},
                      {"colorType", s.colorType}, {"bitDepth", s.bitDepth}, {"samples", s.samples},
                      {"interlace", s.interlace}};
  if (!s.palette.empty()) f["palette"] = s.palette;
  if (!s.trns.empty()) f["trns"] = s.trns;
  if (!s.bkgd.empty()) f["bkgd"] = s.bkgd;
  if (s.headerWidth != 0 || s.headerHeight != 0) {
    f["headerWidth"] = s.headerWidth;
    f["headerHeight"] = s.headerHeight;
  }
  if (s.textSize != 0) f["textChunk"] = {{"size", s.textSize}, {"claim", s.textClaim}};
  return f;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes each (spec, path) through png_writer.py in one run.
inline void writePngs(const std::vector<std::pair<PngSpec, std::filesystem::path>>& files,
                      const std::filesystem::path& scratch) {
  nlohmann::json doc = {{"files", nlohmann::json::array()}};
  for (const auto& [spec, path] : files) doc["files"].push_back(specJson(spec, path));
  const auto input = scratch / "png-spec.json";
  writeText(input, doc.dump());
  const std::string command = "python3 '" KR_TEST_DATA_DIR "/png_writer.py' < '" + input.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline int run(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str());
}

// One pixel as it must come out: its colour, how far libpng's rounding of a blend may move it,
// and its alpha (-1: no alpha plane).
struct ExpectedPixel {
  std::array<int, 3> rgb;
  int tolerance;
  int alpha;
};

inline int to8(const PngSpec& s, std::uint32_t v) {
  return s.bitDepth == 16 ? static_cast<int>(v >> 8) : static_cast<int>(v * (255 / s.maxSample()));
}

// The colour transparency is flattened onto, in the file's sample scale: the bKGD colour, or
// light grey 192 brought to the file's depth.
inline std::array<std::uint32_t, 3> backgroundInFileScale(const PngSpec& s) {
  if (s.colorType == kPalette) {
    if (!s.bkgd.empty()) {
      const auto& c = s.palette[s.bkgd[0]];
      return {c[0], c[1], c[2]};
    }
    return {192, 192, 192};
  }
  if (!s.bkgd.empty()) {
    if (s.bkgd.size() == 1) return {s.bkgd[0], s.bkgd[0], s.bkgd[0]};
    return {s.bkgd[0], s.bkgd[1], s.bkgd[2]};
  }
  const std::uint32_t grey = (192 * s.maxSample() + 127) / 255;
  return {grey, grey, grey};
}

// Alpha compositing at gamma 1.0, in the scale `m` (255 or 65535).
inline double blend(double fg, double alpha, double bg, double m) {
  return (fg * alpha + bg * (m - alpha)) / m;
}

inline ExpectedPixel expectedPixel(const PngSpec& s, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t* p = s.pixel(x, y);
  const auto bg = backgroundInFileScale(s);
  const double m = s.maxSample();
  switch (s.colorType) {
    case kGrey: {
      const std::uint32_t v = !s.trns.empty() && p[0] == s.trns[0] ? bg[0] : p[0];
      return {{to8(s, v), to8(s, v), to8(s, v)}, 0, -1};
    }
    case kRgb: {
      const bool clear = !s.trns.empty() && p[0] == s.trns[0] && p[1] == s.trns[1] && p[2] == s.trns[2];
      const auto c = clear ? bg : std::array<std::uint32_t, 3>{p[0], p[1], p[2]};
      return {{to8(s, c[0]), to8(s, c[1]), to8(s, c[2])}, 0, -1};
    }
    case kPalette: {
      const auto& c = s.palette[p[0]];
      const std::uint32_t a = p[0] < s.trns.size() ? s.trns[p[0]] : 255;
      ExpectedPixel e{{}, a == 0 || a == 255 ? 0 : 1, -1};
      for (int i = 0; i < 3; ++i) e.rgb[i] = static_cast<int>(blend(c[i], a, bg[i], 255) + 0.5);
      return e;
    }
    case kGreyAlpha:
      if (s.bitDepth == 16) {
        const int g = to8(s, p[0]);
        return {{g, g, g}, 0, static_cast<int>(p[1] >> 8)};
      } else {
        const int g = static_cast<int>(blend(p[0], p[1], bg[0], m) + 0.5);
        return {{g, g, g}, p[1] == 0 || p[1] == s.maxSample() ? 0 : 1, -1};
      }
    default:  // RGBA
      if (s.bitDepth == 8) return {{int(p[0]), int(p[1]), int(p[2])}, 0, int(p[3])};
      ExpectedPixel e{{}, p[3] == 0 || p[3] == s.maxSample() ? 0 : 1, 255};
      for (int i = 0; i < 3; ++i) e.rgb[i] = static_cast<int>(blend(p[i], p[3], bg[i], m)) >> 8;
      return e;
  }
}

// The depth and palette size the DIB must have.
inline std::uint32_t expectedDepth(const PngSpec& s) {
  const int pixelDepth = s.bitDepth * channelsOf(s.colorType);
  if (pixelDepth == 16) return 8;
  if (pixelDepth > 16) return 24;
  return pixelDepth == 2 ? 4 : static_cast<std::uint32_t>(pixelDepth);
}

inline bool expectAlphaPlane(const PngSpec& s) {
  return s.colorType == kRgba || (s.colorType == kGreyAlpha && s.bitDepth == 16);
}

// The colour of pixel (x, y) of the decoded picture, read through the accessors.
inline std::array<int, 3> decodedColour(const Ximage* image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = PX_Ximage_rowFromTop(image, y);
  const std::uint32_t depth = PX_Ximage_bitsPerPixel(image);
  const std::uint8_t* bgr = nullptr;
  if (depth == 24) {
    bgr = row + std::size_t{x} * 3;
  } else {
    const std::uint32_t perByte = 8 / depth;
    const std::uint32_t index =
        (row[x / perByte] >> ((perByte - 1 - x % perByte) * depth)) & ((1u << depth) - 1);
    bgr = PX_Ximage_palette(image) + std::size_t{index} * 4;
  }
  return {bgr[2], bgr[1], bgr[0]};
}

inline std::uint32_t decodedIndex(const Ximage* image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = PX_Ximage_rowFromTop(image, y);
  const std::uint32_t depth = PX_Ximage_bitsPerPixel(image);
  const std::uint32_t perByte = 8 / depth;
  return (row[x / perByte] >> ((perByte - 1 - x % perByte) * depth)) & ((1u << depth) - 1);
}

using ImagePtr = picture::XimagePtr;

// The file decoded into a new PNG image; `ok` tells whether the decode succeeded.
inline ImagePtr decodeBytes(const std::string& bytes, int* ok, PxFailure* failure = nullptr) {
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  *ok = PX_Ximage_DecodeMemory(image.get(), bytes.data(), bytes.size(), failure);
  return image;
}

}  // namespace kr::test

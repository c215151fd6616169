/*
 * Draws a synthetic map and encodes it as a PNG in memory. provinceMapPng sets up libpng and the
 * seed points, then has fillRow compute each row through mapPixel, which gives a pixel to its
 * nearest seed, and passes the row to libpng, whose output appendBytes collects in a vector. The
 * form decides both the colour type in the header and the bytes written per pixel, so channelsOf,
 * colourTypeOf and the switch in fillRow must agree.
 */
#include "map_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace kr::bench {
namespace {

constexpr int kProvinces = 34;

struct Seed {
  double x, y;
};

// Seeds spread over the picture the same way at every size.
std::vector<Seed> provinceSeeds() {
  std::vector<Seed> seeds;
  unsigned state = 12345;
  // The fixed start and unsigned wraparound give the same seeds on each run. Bits 8 to 23 are
  // kept, 0 to 65535, so dividing by 65536 stays below 1.
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFF; };
  for (int i = 0; i < kProvinces; ++i) seeds.push_back({next() / 65536.0, next() / 65536.0});
  return seeds;
}

// One pixel of the map: its province, how far it lies from a border (in pixels of a 956-wide
// map) and how far from the picture's middle (0 in the middle, 1 at the corners).
struct MapPixel {
  int province;
  double edge;
  double fromMiddle;
};

MapPixel mapPixel(const std::vector<Seed>& seeds, double u, double v, double scale) {
  double best = 1e18;
  double second = 1e18;
  int province = 0;
  for (int i = 0; i < kProvinces; ++i) {
    const double d = std::hypot(u - seeds[i].x, v - seeds[i].y);
    if (d < best) {
      // The old nearest seed becomes the runner-up; without this, second could be too large and
      // borders would be missed.
      second = best;
      best = d;
      province = i;
    } else if (d < second) {
      second = d;
    }
  }
  // On a border the two nearest seeds are equally far, so the difference is 0 there. Distances of
  // 0.100 and 0.101 at scale 956 give 0.956, which fillRow draws as border.
  return {province, (second - best) * scale, std::hypot(u - 0.5, v - 0.5) / std::sqrt(0.5)};
}

struct Colour {
  int r, g, b;
};

Colour flatColour(int province) {
  // For provinces 0 to 33 red runs from 90 to 255, green from 200 to 101 and blue stays within 120
  // to 239, so the palette can cast them to bytes unclamped; a 35th province would overflow red.
  return {90 + province * 5, 200 - province * 3, 120 + (province * 37) % 120};
}

std::uint8_t clampByte(double v) {
  // Clamping comes first because converting an out-of-range double to a byte is undefined; red 255
  // plus noise 4 ends as 255.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

int channelsOf(PngForm form) {
  switch (form) {
    case PngForm::greyAlpha:
      return 2;
    case PngForm::rgb:
      return 3;
    case PngForm::rgba:
      return 4;
    default:
      return 1;
  }
}

int colourTypeOf(PngForm form) {
  switch (form) {
    case PngForm::grey:
      return PNG_COLOR_TYPE_GRAY;
    case PngForm::greyAlpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngForm::palette:
      return PNG_COLOR_TYPE_PALETTE;
    case PngForm::rgb:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

void fillRow(std::uint8_t* row, int y, int width, int height, PngForm form, const std::vector<Seed>& seeds) {
  const int channels = channelsOf(form);
  const double scale = 956.0;
  for (int x = 0; x < width; ++x) {
    const MapPixel p = mapPixel(seeds, (x + 0.5) / width, (y + 0.5) / height, scale);
    std::uint8_t* out = row + x * channels;
    if (form == PngForm::palette) {
      // Index 34 is the border entry, which provinceMapPng appends after the provinces' colours.
      out[0] = static_cast<std::uint8_t>(p.edge < 2 ? kProvinces : p.province);
      continue;
    }
    // Outside the borders the shade rises from about 0.73 at edge 2 to full colour at edge 18.
    const double shade = p.edge < 2 ? 0.25 : std::min(1.0, 0.7 + p.edge / 60);
    const int noise = (x * 7 + y * 13) % 5;
    const Colour c = flatColour(p.province);
    const std::uint8_t r = clampByte(c.r * shade + noise);
    const std::uint8_t g = clampByte(c.g * shade + noise);
    const std::uint8_t b = clampByte(c.b * shade);
    const std::uint8_t alpha = p.fromMiddle > 0.9 ? 0 : (p.edge < 2 ? 128 : 255);
    switch (form) {
      case PngForm::grey:
        out[0] = clampByte(0.299 * r + 0.587 * g + 0.114 * b);
        break;
      case PngForm::greyAlpha:
        out[0] = clampByte(0.299 * r + 0.587 * g + 0.114 * b);
        out[1] = alpha;
        break;
      case PngForm::rgb:
        out[0] = r;
        out[1] = g;
        out[2] = b;
        break;
      default:
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = alpha;
        break;
    }
  }
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::string nameOf(PngForm form) {
  switch (form) {
    case PngForm::grey:
      return "grey";
    case PngForm::greyAlpha:
      return "grey+alpha";
    case PngForm::palette:
      return "palette";
    case PngForm::rgb:
      return "rgb";
    default:
      return "rgba";
  }
}

std::vector<std::uint8_t> provinceMapPng(int width, int height, PngForm form) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &file, appendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               colourTypeOf(form), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (form == PngForm::palette) {
    for (int i = 0; i < kProvinces; ++i) {
      const Colour c = flatColour(i);
      palette.push_back({static_cast<png_byte>(c.r), static_cast<png_byte>(c.g), static_cast<png_byte>(c.b)});
    }
    palette.push_back({40, 40, 40});  // borders
    // The palette must be set before png_write_info, which writes the chunks that precede the
    // image data.
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  png_write_info(png, info);
  const std::vector<Seed> seeds = provinceSeeds();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channelsOf(form));
  for (int y = 0; y < height; ++y) {
    fillRow(row.data(), y, width, height, form, seeds);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

}  // namespace kr::bench

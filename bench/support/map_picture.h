// Province-map pictures for the picture benchmarks, made here without any outside program:
// 34 provinces as flat areas with shaded edges and dark borders (the look of the packages' own
// maps), in each PNG colour type, written by libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::bench {

enum class PngForm { grey, greyAlpha, palette, rgb, rgba };

// "grey", "grey+alpha", ...
std::string nameOf(PngForm form);

// The map as a PNG file of 8-bit samples: grey and the RGB forms from the shaded colours, the
// palette form from the provinces' flat colours (35 entries), the alpha forms with the area
// outside the provinces' ring transparent and the borders half so.
std::vector<std::uint8_t> provinceMapPng(int width, int height, PngForm form);

}  // namespace kr::bench

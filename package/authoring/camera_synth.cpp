/*
 * Makes up reproducible camera records inside rough boxes around the provinces and a few
 * countries. The wanted total is first split between the areas by weight, then one Generator fills
 * the items in table order. All areas of a call draw from the same random stream, so adding,
 * removing or reordering a draw changes the records that follow it.
 */
#include "package/authoring/camera_synth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "package/region.h"

namespace kr::camera {
namespace {

// A rough box around an area, in degrees, and its share of the records.
struct Area {
  // The tables below fill these by position, with both longitudes before both latitudes.
  double west, east, south, north;
  // Relative to the sum of the weights in the same table, so the weights need not add up to 100.
  std::uint32_t weight;
};

// In province-table order.
constexpr Area kProvinceAreas[KR_PROVINCE_COUNT] = {
    {115.4, 117.5, 39.4, 41.1, 40}, {120.9, 122.0, 30.7, 31.9, 40},  {116.7, 118.1, 38.6, 40.3, 25},
    {105.3, 110.2, 28.2, 32.2, 30}, {121.2, 135.1, 43.4, 53.6, 25},  {121.6, 131.3, 40.9, 46.3, 18},
    {118.8, 125.8, 38.7, 43.5, 30}, {97.2, 126.1, 37.4, 53.3, 20},   {113.5, 119.9, 36.1, 42.6, 45},
    {110.2, 114.6, 34.6, 40.7, 25}, {105.5, 111.3, 31.7, 39.6, 28},  {114.8, 122.7, 34.4, 38.4, 60},
    {73.5, 96.4, 34.4, 49.2, 15},   {78.4, 99.1, 26.9, 36.5, 4},     {89.4, 103.1, 31.6, 39.2, 5},
    {92.2, 108.7, 32.6, 42.8, 15},  {104.3, 107.7, 35.2, 39.4, 6},   {110.4, 116.7, 31.4, 36.4, 55},
    {116.4, 121.9, 30.8, 35.1, 65}, {108.4, 116.1, 29.0, 33.3, 40},  {118.0, 123.0, 27.0, 31.2, 60},
    {114.9, 119.6, 29.4, 34.7, 40}, {115.8, 120.7, 23.5, 28.3, 35},  {113.6, 118.5, 24.5, 30.1, 28},
    {108.8, 114.3, 24.6, 30.1, 38}, {103.6, 109.6, 24.6, 29.2, 22},  {97.3, 108.5, 26.0, 34.3, 50},
    {109.7, 117.3, 20.2, 25.5, 80}, {97.5, 106.2, 21.1, 29.2, 25},   {104.5, 112.1, 20.9, 26.4, 28},
    {108.6, 111.1, 18.2, 20.2, 6},  {113.8, 114.4, 22.15, 22.56, 5}, {113.53, 113.6, 22.1, 22.22, 1},
    {120.0, 122.0, 21.9, 25.3, 20},
};

struct CountryArea {
  const char* name1;  // Chinese, GBK
  const char* name2;  // English
  const char* name3;  // local name, UTF-8
  Area area;
};

const CountryArea kCountries[] = {
    {"\xD4\xBD\xC4\xCF", "Vietnam", "Vi\xE1\xBB\x87t Nam", {102.1, 109.5, 8.5, 23.4, 30}},
    {"\xCC\xA9\xB9\xFA",
     "Thailand",
     "\xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB8\xB0\xE0\xB9\x80\xE0\xB8\x97\xE0\xB8\xA8\xE0\xB9\x84\xE0\xB8\x97\xE0"
     "\xB8\xA2",
     {97.3, 105.6, 5.6, 20.5, 30}},
    {"\xC2\xED\xC0\xB4\xCE\xF7\xD1\xC7", "Malaysia", "Malaysia", {99.6, 119.3, 0.8, 7.4, 20}},
    {"\xD0\xC2\xBC\xD3\xC6\xC2", "Singapore", "Singapura", {103.6, 104.1, 1.2, 1.5, 5}},
    {"\xBA\xAB\xB9\xFA", "South Korea", "\xED\x95\x9C\xEA\xB5\xAD", {126.0, 129.6, 33.1, 38.6, 25}},
};

// Camera types with the speeds they are usually set to.
struct TypeProfile {
  std::int32_t type;
  std::uint32_t share;  // per cent
  // One of the four is drawn with equal chance, so a repeated value is more likely: 60 comes up
  // half the time for type 2.
  std::int32_t speeds[4];
  bool secondSpeed;  // a lower limit for lorries
};

// The shares must add up to 100, because pickType rolls a number from 0 to 99 against them.
constexpr TypeProfile kTypes[] = {
    {1, 38, {60, 80, 100, 120}, true},  // fixed speed camera
    {2, 18, {40, 50, 60, 60}, false},   // red-light camera
    {3, 6, {80, 100, 110, 120}, true},  // section control start
    {4, 6, {80, 100, 110, 120}, true},  // section control end
    {5, 10, {60, 70, 80, 90}, false},   // mobile camera spot
    {6, 5, {30, 40, 50, 60}, false},    // bus lane camera
    {7, 5, {40, 50, 60, 70}, false},    // traffic-flow camera
    {8, 4, {60, 80, 80, 100}, false},   // tunnel camera
    {9, 4, {30, 40, 50, 60}, false},    // school zone
    {12, 3, {0, 0, 0, 0}, false},       // dangerous bend
    {0, 1, {0, 0, 0, 0}, false},        // general warning point (flag)
};

class Generator {
 public:
  explicit Generator(const SyntheticOptions& options) : options_(options), random_(options.seed) {}

  void fill(const Area& area, std::uint32_t count, std::vector<CameraRecord>& out) {
    out.reserve(out.size() + count);
    // The size before each push serves as the record's serial number, which therefore starts at 0
    // in an empty list.
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(one(area, out.size()));
  }

 private:
  // Takes degrees and returns units of 1e-5 degrees, cutting off the rest: 116.5 becomes 11650000.
  std::int32_t between(double low, double high) {
    std::uniform_real_distribution<double> d(low, high);
    return static_cast<std::int32_t>(d(random_) * 100000.0);
  }
  // Gives 0 to n - 1. Zero is not allowed for n, since n - 1 would wrap round.
  std::uint32_t upTo(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }

  // Walks the table and takes each share off the roll until the rest falls inside one. A roll of
  // 60 leaves 22 after type 1 and 4 after type 2, which is below 6 and so picks type 3.
  const TypeProfile& pickType() {
    std::uint32_t roll = upTo(100);
    for (const TypeProfile& t : kTypes) {
      if (roll < t.share) return t;
      roll -= t.share;
    }
    // Not reached while the shares add up to 100.
    return kTypes[0];
  }

  CameraRecord one(const Area& area, std::size_t serial) {
    const TypeProfile& profile = pickType();
    CameraFields f{};
    f.x = between(area.west, area.east);
    f.y = between(area.south, area.north);
    f.type = profile.type;
    f.speed = profile.speeds[upTo(4)];
    // About one in four cameras of the types that allow it gets a second limit, 20 below the
    // first. Other types make no draw here, so the number of draws differs between records.
    f.speed2 = profile.secondSpeed && upTo(4) == 0 ? f.speed - 20 : 0;
    // One in ten has no fixed heading; the others get an even number of degrees from 0 to 358.
    f.heading = upTo(10) == 0 ? kCameraAnyHeading : static_cast<std::int32_t>(2 * upTo(180));
    f.flag = profile.type == 0 ? 1 : 0;
    // 100 to 800 in steps of 50.
    f.range = static_cast<std::int32_t>(100 + 50 * upTo(15));
    CameraRecord r;
    if (options_.longLayout) {
      KR_CameraRecord_buildLong(&r, f);
    } else {
      KR_CameraRecord_buildShort(&r, f);
    }
    // With extraLength 0 the draw is skipped, so extraPercent then has no effect on the records. A
    // percentage of 0 picks none and 100 picks all.
    if (options_.extraLength > 0 && upTo(100) < options_.extraPercent) {
      // Road and kilometre, as the maker's data describes a camera's place.
      char text[24];
      // Serial 150 gives "G52 K150". The longest text, such as "G99 K4999", has 9 characters and
      // fits the buffer.
      const int length = std::snprintf(text, sizeof text, "G%u K%u", static_cast<unsigned>(1 + serial % 99),
                                       static_cast<unsigned>(serial % 5000));
      // The smallest of the three lengths bounds the copy, so an extraLength of 4 cuts "G52 K150"
      // after the space. The terminator is not copied.
      std::memcpy(
          r.extra, text,
          std::min<std::size_t>({static_cast<std::size_t>(length), options_.extraLength, kCameraExtraMax}));
    }
    return r;
  }

  SyntheticOptions options_;
  std::mt19937 random_;
};

// Rounds each share down and gives what is left to the first area. For the countries, with weights
// 30, 30, 20, 5 and 25, a total of 10 gives 2, 2, 1, 0 and 2; the missing 3 go to the first, which
// ends with 5. Needs at least one area and a weight sum above 0.
template <class AreaOf>
std::vector<std::uint32_t> splitByWeight(std::uint32_t total, std::size_t n, AreaOf areaOf) {
  std::uint64_t weights = 0;
  for (std::size_t i = 0; i < n; ++i) weights += areaOf(i).weight;
  std::vector<std::uint32_t> counts(n);
  std::uint32_t given = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The product is formed in 64 bits because a large total times a weight can exceed 32.
    counts[i] = static_cast<std::uint32_t>(std::uint64_t{total} * areaOf(i).weight / weights);
    given += counts[i];
  }
  counts[0] += total - given;
  return counts;
}

}  // namespace

std::vector<PackItem> syntheticProvinces(const SyntheticOptions& options) {
  Generator generator(options);
  const auto counts = splitByWeight(options.records, KR_PROVINCE_COUNT,
                                    [](std::size_t i) -> const Area& { return kProvinceAreas[i]; });
  std::vector<PackItem> items(KR_PROVINCE_COUNT);
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
    // The same index reads the name table and the area table, so the two must keep the same order.
    items[i].name1 = kProvinceTable[i].chineseName;
    generator.fill(kProvinceAreas[i], counts[i], items[i].records);
  }
  return items;
}

std::vector<PackItem> syntheticCountries(const SyntheticOptions& options) {
  // A new generator starts from the seed again, so the result does not depend on whether provinces
  // were generated before. Here options.records is the total over the countries.
  Generator generator(options);
  constexpr std::size_t n = std::size(kCountries);
  const auto counts =
      splitByWeight(options.records, n, [](std::size_t i) -> const Area& { return kCountries[i].area; });
  std::vector<PackItem> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    items[i].name1 = kCountries[i].name1;
    items[i].name2 = kCountries[i].name2;
    items[i].name3 = kCountries[i].name3;
    items[i].kind = 1;
    generator.fill(kCountries[i].area, counts[i], items[i].records);
  }
  return items;
}

}  // namespace kr::camera

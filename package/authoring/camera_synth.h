// Synthetic fixed-point records over the 34 provinces, for tests, benchmarks and the demo:
// positions inside each province's area (longitude and latitude in 1e-5 degrees as x and y),
// the usual camera types with their speeds and headings, and now and then a few extra bytes.
// The same seed always gives the same records.
#pragma once

#include <cstdint>
#include <vector>

#include "package/authoring/camera_pack.h"
#include "package/camera_record.h"

namespace kr::camera {

struct SyntheticOptions {
  std::uint32_t records = 300000;  // over all provinces, split by a fixed weight per province
  std::uint32_t seed = 1;
  bool longLayout = true;
  std::uint32_t extraLength = 0;   // 0..50; records with extra bytes carry this many
  std::uint32_t extraPercent = 0;  // share of records that carry extra bytes
};

// One item per province in province-table order, named by the table's Chinese (GBK) name.
std::vector<PackItem> syntheticProvinces(const SyntheticOptions& options);
// A few countries (names in three languages) built the same way around their own areas.
std::vector<PackItem> syntheticCountries(const SyntheticOptions& options);

}  // namespace kr::camera

// The data versions a device's information shows (`veltrix-cli info`, the window's title) after
// an update cut off part way: for each data region the version of the data the device held
// before the run, none, or the new data's version, and that one only once the region holds the
// new data whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "device/records.h"

namespace kr::test {

inline bool namesNoVersion(std::uint32_t version) {
  return version == 0 || version == KR_RECORD_NO_VERSION;
}

struct VersionedRegion {
  const char* name;
  std::uint32_t MainSetting::*address;
  std::uint32_t MainSetting::*size;
  std::uint32_t MainSetting::*version;
};

inline constexpr VersionedRegion kVersionedRegions[] = {
    {"voice", &MainSetting::voiceAddress, &MainSetting::voiceSize, &MainSetting::voiceVersion},
    {"radar mute", &MainSetting::radarAddress, &MainSetting::radarSize, &MainSetting::radarVersion},
    {"gps", &MainSetting::gpsAddress, &MainSetting::gpsSize, &MainSetting::gpsVersion},
    {"display", &MainSetting::displayAddress, &MainSetting::displaySize, &MainSetting::displayVersion},
};
// The window's title shows the GPS data's version.
inline constexpr const VersionedRegion& kGpsRegion = kVersionedRegions[2];

// Whether the device holds the data of the region as the uninterrupted run left it, whole.
using HoldsWhole = std::function<bool(const VersionedRegion& region)>;

// `before`: the device's information before the run; `after`: after the uninterrupted run;
// `shown`: after the cut.
inline void expectOnlyWholeDataNamesItsNewVersion(const MainSetting& before, const MainSetting& after,
                                                  const MainSetting& shown, const HoldsWhole& holdsWhole) {
  for (const VersionedRegion& r : kVersionedRegions) {
    const std::uint32_t version = shown.*r.version;
    if (version == before.*r.version || namesNoVersion(version)) continue;
    EXPECT_EQ(version, after.*r.version) << r.name << ": a version of neither the earlier nor the new data";
    EXPECT_TRUE(holdsWhole(r)) << r.name
                               << ": the new version is shown for data the device holds only in part";
  }
}

// A run that ended before its last record: whatever it wrote, the device names the data it held
// before (or none).
inline void expectEarlierVersionsOnly(const MainSetting& before, const MainSetting& shown) {
  for (const VersionedRegion& r : kVersionedRegions) {
    const std::uint32_t version = shown.*r.version;
    EXPECT_TRUE(version == before.*r.version || namesNoVersion(version))
        << r.name << ": version " << version << " before the run's last record";
  }
}

// The regions whose version the uninterrupted run changes: a cut must be able to show a wrong one.
inline int changedVersions(const MainSetting& before, const MainSetting& after) {
  int changed = 0;
  for (const VersionedRegion& r : kVersionedRegions) {
    if (after.*r.version != before.*r.version && !namesNoVersion(after.*r.version)) ++changed;
  }
  return changed;
}

}  // namespace kr::test

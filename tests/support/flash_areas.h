// Comparing two flash images region by region, so that a difference is named by the region it
// lies in (the record's sectors, each data region) before the whole images are compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device/records.h"
#include "sample_package.h"

namespace kr::test {

struct FlashArea {
  std::string name;
  std::uint32_t address;
  std::uint32_t size;
};

// A disk device's record sectors and the record's data regions that hold something.
inline std::vector<FlashArea> diskRecordAreas(const MainSetting& r) {
  const FlashArea all[] = {{"main setting", r.mainSettingAddress, KR_SECTOR_SIZE},
                           {"client", r.clientIdAddress, KR_SECTOR_SIZE},
                           {"settings", r.settingsAddress, KR_SECTOR_SIZE},
                           {"server", r.serverAddress, r.serverSize},
                           {"resources", r.resourceAddress, r.resourceSize},
                           {"tool", r.toolAddress, KR_SECTOR_SIZE},
                           {"voice", r.voiceAddress, r.voiceSize},
                           {"display", r.displayAddress, r.displaySize},
                           {"track", r.trackAddress, r.trackSize},
                           {"radar mute", r.radarAddress, r.radarSize},
                           {"gps", r.gpsAddress, r.gpsSize}};
  std::vector<FlashArea> areas;
  for (const FlashArea& a : all) {
    if (a.size != 0) areas.push_back(a);
  }
  return areas;
}

// Each area that lies inside `want` first, then the whole images.
inline void expectSameFlash(const Bytes& got, const Bytes& want, const std::vector<FlashArea>& areas) {
  ASSERT_EQ(got.size(), want.size());
  for (const FlashArea& a : areas) {
    if (std::uint64_t{a.address} + a.size > want.size()) continue;
    const auto from = static_cast<std::ptrdiff_t>(a.address);
    EXPECT_TRUE(std::equal(want.begin() + from, want.begin() + from + a.size, got.begin() + from)) << a.name;
  }
  EXPECT_TRUE(got == want) << "the flash outside the regions differs";
}

}  // namespace kr::test

// Helpers of the flash layouts: regions placed one after the other from a start address, sizes
// rounded to whole sectors. Sizes and addresses are summed in 64 bits so that a huge block cannot
// wrap round and look as if it fitted; a region that ends past 4 GiB is clamped and never fits
// any flash.
#pragma once

#include <cstdint>

#include "device/records.h"

namespace kr::device {

inline std::uint32_t clamp32(std::uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// Up to a whole number of sectors; 0 stays 0.
inline std::uint64_t roundToSectors(std::uint64_t size) {
  return (size + KR_SECTOR_SIZE - 1) / KR_SECTOR_SIZE * KR_SECTOR_SIZE;
}

class RegionCursor {
 public:
  explicit RegionCursor(std::uint64_t start) : next_(start) {}

  void place(std::uint32_t& address, std::uint32_t& size, std::uint64_t length) {
    address = clamp32(next_);
    size = clamp32(length);
    next_ += length;
  }
  std::uint64_t end() const { return next_; }

 private:
  std::uint64_t next_;
};

// The regions that follow the track region in every layout that keeps the others' places: the
// radar-mute data, then the GPS data. A run that does not write the radar-mute data leaves the
// region where the device holds it (`keepRadar`; after any update it lies right behind the track
// already), so that the GPS data goes behind it instead of over it. Sets `usedEnd` and gives the
// end in 64 bits, so that a layout past 4 GiB never looks as if it fitted.
inline std::uint64_t placeBehindTrack(MainSetting& r, std::uint64_t radarMuteSize, std::uint64_t gpsSize,
                                      bool keepRadar) {
  if (!keepRadar) {
    RegionCursor radar(std::uint64_t{r.trackAddress} + r.trackSize);
    radar.place(r.radarAddress, r.radarSize, roundToSectors(radarMuteSize));
  }
  RegionCursor cursor(std::uint64_t{r.radarAddress} + r.radarSize);
  cursor.place(r.gpsAddress, r.gpsSize, roundToSectors(gpsSize));
  r.usedEnd = clamp32(cursor.end());
  return cursor.end();
}

}  // namespace kr::device

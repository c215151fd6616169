#include "ui/device_families.h"

#include <array>

#include "device/ait/family.h"
#include "device/hid/family.h"
#include "disk/family.h"

namespace kr::ui {

FamilyList deviceFamilies() {
  static const std::array<const DeviceFamily*, 3> kFamilies = {KR_Hid_family(), KR_MachineDisk_family(),
                                                               KR_Ait_family()};
  return kFamilies;
}

}  // namespace kr::ui

#include "disk/recognise.h"

#include <string>
#include <string_view>

#include "device/disk_scan.h"

int KR_MachineDisk_kindOfVendor(const char* vendor) {
  const std::string_view text = vendor != nullptr ? vendor : "";
  if (kr::device::vendorIs(text, "JL  DEVI") || text.find("qarn") != std::string_view::npos)
    return KR_DISK_KIND_JIELI;
  if (kr::device::vendorBegins(text, "BR25")) return KR_DISK_KIND_BR25;
  if (kr::device::vendorBegins(text, "WL82")) return KR_DISK_KIND_WL82;
  return KR_DISK_KIND_NONE;
}

int KR_MachineDisk_recogniseVolume(const char* vendor, const char16_t* /*root*/, int /*claim*/,
                                   VolumeMatch* out) {
  const int kind = KR_MachineDisk_kindOfVendor(vendor);
  if (kind == KR_DISK_KIND_NONE) return 0;
  if (out != nullptr) *out = VolumeMatch{kind, VolumeUse::kConnect};
  return 1;
}

bool KR_MachineDisk_isJieliVolume(const char16_t* root) {
  return KR_Disk_isRemovableRoot(root) &&
         KR_MachineDisk_kindOfVendor(KR_Disk_vendorOf(root).c_str()) != KR_DISK_KIND_NONE;
}

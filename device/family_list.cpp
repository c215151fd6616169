#include "device/family_list.h"

#include "device/machine.h"

void KR_Families_install(Machine* machine, FamilyList families) {
  for (const DeviceFamily* family : families) KR_Machine_addFamily(machine, family);
}

std::u16string KR_Families_startUp(FamilyList families) {
  std::u16string workingFolder;
  for (const DeviceFamily* family : families) {
    if (family == nullptr || family->startUp == nullptr) continue;
    FamilyStartUp made;
    family->startUp(&made);
    if (workingFolder.empty()) workingFolder = std::move(made.workingFolder);
  }
  return workingFolder;
}

void KR_Families_shutDown(FamilyList families, int programEnds) {
  for (const DeviceFamily* family : families) {
    if (family != nullptr && family->shutDown != nullptr) family->shutDown(programEnds);
  }
}

int KR_Families_connectFirst(FamilyList families, Machine* machine) {
  for (const DeviceFamily* family : families) {
    if (family != nullptr && family->connectFirst != nullptr && family->connectFirst(machine) != 0) return 1;
  }
  return 0;
}

int KR_Families_connectNamed(FamilyList families, Machine* machine, const char16_t* path) {
  for (const DeviceFamily* family : families) {
    if (family != nullptr && family->connectNamed != nullptr) return family->connectNamed(machine, path);
  }
  return 0;
}

bool KR_Families_ownInterface(FamilyList families, std::uint16_t vendorId, std::uint16_t productId) {
  for (const DeviceFamily* family : families) {
    if (family != nullptr && family->ownsInterface != nullptr &&
        family->ownsInterface(vendorId, productId) != 0)
      return true;
  }
  return false;
}

VolumeRecognition KR_Families_recogniseVolume(FamilyList families, const char* vendor, const char16_t* root,
                                              int claim) {
  for (const DeviceFamily* family : families) {
    if (family == nullptr || family->recogniseVolume == nullptr) continue;
    VolumeMatch match{};
    if (family->recogniseVolume(vendor != nullptr ? vendor : "", root, claim, &match) != 0)
      return {family, match};
  }
  return {nullptr, VolumeMatch{}};
}

// A device family for tests of the front object, the update run and the family list where a
// test must choose what the device answers: it is always connected, reads the client areas and
// record it is given, offers what the real family of its kind offers, and counts the stamps, tool
// folders, housekeeping calls and volume claims it is asked for. One at a time: its state is
// static.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_family.h"
#include "device/machine.h"

namespace kr::test {

struct StandInFamily {
  static inline int kind = KR_MACHINE_KIND_DISK;
  static inline std::uint32_t layoutKindMask = 0;
  static inline bool hasClientAreas = true;
  static inline std::uint8_t clientAreas[KR_CLIENT_AREAS_SIZE];
  static inline MainSetting record{};
  static inline bool canStamp = false;
  static inline int stopResult = 0;
  static inline int stamps = 0;
  static inline int toolFolders = 0;
  // What the real family of the kind offers: settings and the GPS-only run but for AIT, flash
  // maps for HID, the tool folder for AIT.
  static inline std::uint32_t capabilities = 0;
  static inline bool takesToolFolder = false;
  // The housekeeping: the working folder its start-up reports, how often it started up, and the
  // `programEnds` of every shut-down.
  static inline std::u16string workingFolder;
  static inline int startUps = 0;
  static inline std::vector<int> shutDowns;
  // A volume whose disk tells this vendor text is the stand-in's (of disk kind `diskKind`); the
  // `claim` of every recognition that took one.
  static inline std::string claimedVendor;
  static inline int diskKind = 0;
  static inline std::vector<int> claims;

  // Back to a blank device of the kind that has client areas and no stamp.
  static void reset(int familyKind) {
    kind = familyKind;
    layoutKindMask = 0;
    hasClientAreas = true;
    std::memset(clientAreas, 0xFF, sizeof clientAreas);
    record = MainSetting{};
    canStamp = false;
    stopResult = 0;
    stamps = 0;
    toolFolders = 0;
    const bool ait = familyKind == KR_MACHINE_KIND_AIT;
    capabilities = ait ? 0u : KR_FAMILY_SETTINGS | KR_FAMILY_GPS_ONLY_RUN;
    if (familyKind == KR_MACHINE_KIND_HID) capabilities |= KR_FAMILY_FLASH_MAPS;
    takesToolFolder = ait;
    workingFolder.clear();
    startUps = 0;
    shutDowns.clear();
    claimedVendor.clear();
    diskKind = 0;
    claims.clear();
  }

  static DeviceFamily family() {
    DeviceFamily f{};
    f.kind = kind;
    f.name = "stand-in";
    f.layoutKindMask = layoutKindMask;
    f.capabilities = capabilities;
    f.startUp = [](FamilyStartUp* out) {
      ++startUps;
      out->workingFolder = workingFolder;
    };
    f.shutDown = [](int programEnds) { shutDowns.push_back(programEnds); };
    f.recogniseVolume = recognise;
    f.create = create;
    f.free = [](void*) {};
    f.open = open;
    f.hasClientAreas = [](const void*) { return hasClientAreas ? 1 : 0; };
    f.isConnected = [](const void*) { return 1; };
    f.planDevice = [](const void*, PlanDevice* out) { out->stopResult = stopResult; };
    f.stampClientName = canStamp ? stamp : nullptr;
    if (takesToolFolder) {
      f.takeToolFolder = [](void*, const char16_t*) {
        ++toolFolders;
        return 0;
      };
    }
    return f;
  }

 private:
  static inline int session = 0;
  static inline Machine* owner = nullptr;

  static void* create(Machine* machine) {
    owner = machine;
    return &session;
  }
  // Reads the device's records into the Machine, as a session's open does.
  static int open(void*, const char16_t*, const char16_t*) {
    owner->mainSetting = record;
    std::memcpy(owner->clientAreas, clientAreas, sizeof clientAreas);
    return 1;
  }
  static int stamp(void*) {
    ++stamps;
    return 1;
  }
  static int recognise(const char* vendor, const char16_t*, int claim, VolumeMatch* out) {
    if (claimedVendor.empty() || claimedVendor != vendor) return 0;
    claims.push_back(claim);
    *out = VolumeMatch{diskKind, VolumeUse::kConnect};
    return 1;
  }
};

}  // namespace kr::test

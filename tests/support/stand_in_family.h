// A device family for tests of the front object and the update run where a real family does not
// exist yet (the disk and AIT families) or a test must choose what the device answers: it is
// always connected, reads the client areas and record it is given, and counts the stamps and
// tool folders it is asked for. One at a time: its state is static.
#pragma once

#include <cstdint>
#include <cstring>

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

  // Back to a blank disk device that has client areas and no stamp.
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
  }

  static DeviceFamily family() {
    DeviceFamily f{};
    f.kind = kind;
    f.layoutKindMask = layoutKindMask;
    f.create = create;
    f.free = [](void*) {};
    f.open = open;
    f.hasClientAreas = [](const void*) { return hasClientAreas ? 1 : 0; };
    f.isConnected = [](const void*) { return 1; };
    f.planDevice = [](const void*, PlanDevice* out) { out->stopResult = stopResult; };
    f.stampClientName = canStamp ? stamp : nullptr;
    f.takeToolFolder = [](void*, const char16_t*) {
      ++toolFolders;
      return 0;
    };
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
};

}  // namespace kr::test

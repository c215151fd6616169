#include "disk/family.h"

#include <chrono>
#include <thread>

#include "disk/jieli/runs.h"
#include "disk/layout.h"
#include "disk/link.h"
#include "disk/recognise.h"
#include "disk/root_files.h"
#include "disk/small_writes.h"
#include "disk/update.h"
#include "foundation/log.h"
#include "kr_settings.h"
#include "platform/fs.h"

namespace {

constexpr auto kSettleTime = std::chrono::milliseconds(500);

MachineDisk* disk(void* session) {
  return static_cast<MachineDisk*>(session);
}
const MachineDisk* disk(const void* session) {
  return static_cast<const MachineDisk*>(session);
}

// The leftovers of a disk run that ended early (device images) go; the flashing runs' working
// folders and the AC690X key file are made, and the BR25 working folder is the program's.
void startUp(FamilyStartUp* out) {
  KR_MachineDisk_cleanTempFiles();
  if (KR_Jl_prepareKey() != 1) KR_LOG("the AC690X key file could not be prepared");
  if (KR_Jl_makeWorkingFolders() == 1) out->workingFolder = KR_Jl_workingFolder(KR_JL_BR25_FOLDER);
}

void* create(Machine* machine) {
  return KR_MachineDisk_new(machine);
}
void release(void* session) {
  KR_MachineDisk_free(disk(session));
}

int open(void* session, const char16_t* root, const char16_t* vendor) {
  return KR_MachineDisk_open(disk(session), vendor, root);
}

// Only a frame device read from its root has client areas ("apn.dat"); nothing reads any on a
// file device, so its accept test must not ask for them.
int hasClientAreas(const void* session) {
  const MachineDisk* s = disk(session);
  return s->frameMode != 0 && kr::disk::hasFolder(*s) ? 1 : 0;
}

int isConnected(const void* session) {
  return disk(session)->connected != 0 ? 1 : 0;
}

int checkPresence(void* session) {
  if (disk(session)->busy == 0) std::this_thread::sleep_for(kSettleTime);
  return KR_MachineDisk_isPresent(session);
}

void disconnect(void* session) {
  disk(session)->connected = 0;
}

int finish(void* session) {
  return KR_MachineDisk_finish(disk(session));
}

void planDevice(const void* session, PlanDevice* out) {
  const MachineDisk* s = disk(session);
  if (s->frameMode != 0 && !kr::disk::recordGives(*s, s->owner->mainSetting.mainSettingAddress)) {
    out->stopResult = KR_DISK_NO_RECORD;
  }
}

int planLayout(void* session, MainSetting* record, UpdatePlan* plan, int recompute, std::uint32_t serverSize,
               std::uint32_t trackSize) {
  return KR_MachineDisk_planLayout(record, plan, disk(session), recompute, serverSize, trackSize);
}

int alwaysWritesProgram(const void* session) {
  return disk(session)->chipFamily == KR_DISK_CHIP_WL82 ? 1 : 0;
}

int update(void* session, const UpdatePackage* /*package*/, const UpdatePlan* plan) {
  return KR_MachineDisk_update(plan, disk(session));
}

int writeMainSetting(void* session, const ModemSetting* modem) {
  return KR_MachineDisk_writeMainSetting(disk(session), nullptr, modem);
}

int stampClientName(void* session) {
  return KR_MachineDisk_writeClientId(disk(session), kr::settings::kClientName, 1);
}

int writeSettings(void* session, const std::uint8_t* block) {
  return KR_MachineDisk_writeSetting(disk(session), block);
}

void describe(const void* session, DeviceSummary* out) {
  out->location = disk(session)->folder;
}

constexpr DeviceFamily kDiskFamily = {
    .kind = KR_MACHINE_KIND_DISK,
    .name = "disk",
    .layoutKindMask = 1u << 2 | 1u << 4 | 1u << 5,
    .capabilities = KR_FAMILY_SETTINGS | KR_FAMILY_GPS_ONLY_RUN,
    .startUp = startUp,
    .shutDown = nullptr,
    .recogniseVolume = KR_MachineDisk_recogniseVolume,
    .ownsInterface = nullptr,
    .connectFirst = nullptr,
    .connectNamed = nullptr,
    .create = create,
    .free = release,
    .open = open,
    .hasClientAreas = hasClientAreas,
    .isConnected = isConnected,
    .checkPresence = checkPresence,
    .disconnect = disconnect,
    .decline = nullptr,
    .finish = finish,
    .reread = nullptr,
    .planDevice = planDevice,
    .planLayout = planLayout,
    .alwaysWritesProgram = alwaysWritesProgram,
    .programFits = nullptr,
    .update = update,
    .writeMainSetting = writeMainSetting,
    .stampClientName = stampClientName,
    .writeSettings = writeSettings,
    .takeToolFolder = nullptr,
    .describe = describe,
};

}  // namespace

const DeviceFamily* KR_MachineDisk_family() {
  return &kDiskFamily;
}

int KR_MachineDisk_isPresent(void* session) {
  MachineDisk* s = disk(session);
  if (s == nullptr) return 0;
  if (s->busy != 0) {
    s->connected = -1;
    return 1;
  }
  if (!kr::disk::hasFolder(*s)) return 0;
  return KR_MachineDisk_isJieliVolume(s->folder) &&
                 kr::platform::isRegularFile(kr::disk::inRoot(*s, KR_DISK_SETTINGS_FILE))
             ? 1
             : 0;
}

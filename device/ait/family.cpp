/*
 * Adapts the AIT session functions to the signatures of the device-family table, so that callers
 * holding a DeviceFamily reach them through plain function pointers. The session travels as an
 * untyped pointer: create makes it, the other session entries cast it back, and release frees it.
 * Planning depends on takeToolFolder, because both planDevice and planLayout ask KR_Ait_toolReady
 * whether the tool's window has been found.
 */
#include "device/ait/family.h"

#include "device/ait/firmware.h"
#include "device/ait/layout.h"
#include "device/ait/recognise.h"
#include "device/ait/update.h"
#include "device/plan.h"

namespace {

// Used as a bit position in the family's mask: 1u << 3 gives 8. KR_Ait_open writes the same number
// into the record, so the two constants must stay equal.
constexpr std::uint32_t kAitLayoutKind = 3;

MachineAit* ait(void* session) {
  return static_cast<MachineAit*>(session);
}
const MachineAit* ait(const void* session) {
  return static_cast<const MachineAit*>(session);
}

// A DownloadTool that an earlier run left open would answer the next run's clicks.
void startUp(FamilyStartUp* /*out*/) {
  KR_Ait_closeToolWindows();
}

// The tool folders are needed while the DownloadTool runs: when the program ends its windows go
// first. A command's own tool went with its session.
void shutDown(int programEnds) {
  if (programEnds != 0) KR_Ait_closeToolWindows();
  KR_Ait_removeToolFolders();
}

void* create(Machine* machine) {
  return KR_Ait_new(machine);
}
void release(void* session) {
  KR_Ait_free(ait(session));
}

int open(void* session, const char16_t* root, const char16_t* /*vendor*/) {
  return KR_Ait_open(root, ait(session));
}

// Reports the flag that open sets and disconnect clears, without touching the card; checkPresence
// is the one that looks at the volume.
int isConnected(const void* session) {
  return ait(session)->connected != 0 ? 1 : 0;
}

int checkPresence(void* session) {
  return KR_Ait_checkPresence(ait(session));
}

void disconnect(void* session) {
  ait(session)->connected = 0;
}

// Writes only when the tool is not ready; otherwise the caller's stopResult stays as it was.
void planDevice(const void* session, PlanDevice* out) {
  if (KR_Ait_toolReady(ait(session)) == 0) out->stopResult = KR_PLAN_AIT_TOOL_MISSING;
}

int planLayout(void* session, MainSetting* record, UpdatePlan* plan, int /*recompute*/,
               std::uint32_t /*serverSize*/, std::uint32_t trackSize) {
  return KR_Ait_planLayout(record, plan, trackSize, KR_Ait_toolReady(ait(session)));
}

int update(void* session, const UpdatePackage* /*package*/, const UpdatePlan* plan) {
  return KR_Ait_runUpdate(plan, ait(session));
}

int takeToolFolder(void* session, const char16_t* folder) {
  return KR_Ait_startTool(folder, ait(session));
}

// Lends the session's own string: the pointer dies with the session or when a new open replaces
// the root.
void describe(const void* session, DeviceSummary* out) {
  out->location = ait(session)->root.c_str();
}

constexpr DeviceFamily kAitFamily = {
    .kind = KR_MACHINE_KIND_AIT,
    .name = "ait",
    .layoutKindMask = 1u << kAitLayoutKind,
    .capabilities = 0,
    .startUp = startUp,
    .shutDown = shutDown,
    .recogniseVolume = KR_Ait_recogniseVolume,
    .ownsInterface = nullptr,
    .connectFirst = nullptr,
    .connectNamed = nullptr,
    .create = create,
    .free = release,
    .open = open,
    .hasClientAreas = nullptr,
    .isConnected = isConnected,
    .checkPresence = checkPresence,
    .disconnect = disconnect,
    .decline = nullptr,
    .finish = nullptr,
    .reread = nullptr,
    .planDevice = planDevice,
    .planLayout = planLayout,
    .alwaysWritesProgram = nullptr,
    .programFits = nullptr,
    .update = update,
    .writeMainSetting = nullptr,
    .stampClientName = nullptr,
    .writeSettings = nullptr,
    .takeToolFolder = takeToolFolder,
    .describe = describe,
};

}  // namespace

const DeviceFamily* KR_Ait_family() {
  return &kAitFamily;
}

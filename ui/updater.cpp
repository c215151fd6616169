#include "ui/updater.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "device/disk_scan.h"
#include "device/family_list.h"
#include "device/plan.h"
#include "foundation/datetime.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "kr_settings.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "platform/program_location.h"
#include "ui/device_families.h"
#include "ui/settings_window.h"
#include "ui/update_run.h"
#include "ui/version_check.h"

namespace kr::ui {
namespace {

// A client area made up of this byte alone counts as blank.
constexpr std::uint8_t kBlank = 0xFF;

// The device's data version as the title shows it: the GPS version's year and month, "2403".
std::u16string dataVersionText(std::uint32_t gpsVersion) {
  DateTime date{};
  KR_Time_fromSeconds(gpsVersion, &date);
  char text[8];
  // Both numbers are cut to two digits and padded, so March gives 03 and the text keeps its width.
  std::snprintf(text, sizeof text, "%02d%02d", date.year % 100, date.month % 100);
  return std::u16string(text, text + std::strlen(text));
}

// The edition name in client area 1: its text up to the first 0 or blank (0xFF) byte.
std::u16string clientText(const Machine& machine) {
  const std::uint8_t* area = machine.clientAreas;
  std::size_t length = 0;
  while (length < KR_CLIENT_AREA_SIZE && area[length] != 0 && area[length] != kBlank) ++length;
  return kr::platform::ansiToUtf16(std::string(reinterpret_cast<const char*>(area), length));
}

void diskFound(void* updater, const FoundVolume& found) {
  static_cast<Updater*>(updater)->onDiskFound(found);
}

}  // namespace

struct Updater::Shared {
  std::mutex lock;
  UpdateEvents* listener = nullptr;
  Announcement announced;

  // Reported under the lock, since the check may outlast the Updater and its listener: the
  // listener must not wait there for a thread that refreshes (the window's adapter only sets
  // texts and states, which never wait).
  void keep(const VersionCheck& check) {
    std::lock_guard hold(lock);
    if (check.succeeded) announced = check.announced;
    if (listener != nullptr) listener->onVersionChecked(check);
  }
};

void connectWaitOver(std::uint64_t timer, void* data) {
  // The Updater outlives this call: its destructor cancels the wait and waits for a run under way.
  auto* updater = static_cast<Updater*>(data);
  {
    std::lock_guard guard(updater->connectLock_);
    // A wait that was cancelled or replaced no longer matches and must not refresh.
    if (updater->connectTimer_ != timer) return;
    // From here connectPending() is false, before the refresh is queued.
    updater->connectTimer_ = 0;
  }
  // The refresh is posted to the view, not run inside the timer callback, and the lock is already
  // free by then.
  if (MainView* view = updater->view()) view->post([updater] { updater->refreshStatus(); });
}

bool configureShown(const Machine* machine) {
  return machine != nullptr && KR_Machine_isConnected(machine) != 0 &&
         KR_Machine_offers(machine, KR_FAMILY_SETTINGS) && machine->settingsFormat == kEditedSettingsFormat;
}

std::u16string buildTitleBase(std::u16string_view programBaseName) {
  return std::u16string(programBaseName) + kr::platform::utf8ToUtf16(kr::settings::kVersionText);
}

std::u16string buildTitleBase() {
  return buildTitleBase(kr::platform::runningProgramBaseName().value_or(std::u16string()));
}

Updater::Updater()
    : machine_(KR_Machine_new()), shared_(std::make_shared<Shared>()), titleBase_(buildTitleBase()) {
  if (machine_ == nullptr) return;
  KR_Families_install(machine_, deviceFamilies());
  KR_Machine_setAccept(machine_, KR_Ui_acceptDevice, this);
  machine_->progress.callback = KR_Ui_writeProgress;
  machine_->progress.callbackUser = this;
}

Updater::~Updater() {
  cancelConnectWait();
  {
    // A version check still under way finds no listener.
    std::lock_guard hold(shared_->lock);
    shared_->listener = nullptr;
  }
  KR_Machine_free(machine_);
}

void Updater::addFamily(const DeviceFamily* family) {
  KR_Machine_addFamily(machine_, family);
}

void Updater::setView(MainView* view) {
  std::unique_ptr<MainWindowEvents> adapter =
      view != nullptr ? std::make_unique<MainWindowEvents>(*view, titleBase_) : nullptr;
  view_ = view;
  std::swap(windowEvents_, adapter);
  installListener();
}

void Updater::setEvents(UpdateEvents* events) {
  events_ = events;
  installListener();
}

void Updater::installListener() {
  std::lock_guard hold(shared_->lock);
  shared_->listener = events_ != nullptr ? events_ : windowEvents_.get();
}

void Updater::setTitleBase(std::u16string title) {
  titleBase_ = std::move(title);
  if (windowEvents_ != nullptr) windowEvents_->setTitleBase(titleBase_);
}

bool Updater::connectNamed(const char16_t* devicePath) {
  return KR_Families_connectNamed(deviceFamilies(), machine_, devicePath) != 0;
}

bool Updater::connectFirst() {
  return KR_Families_connectFirst(deviceFamilies(), machine_) != 0 && connected();
}

DeviceStatus Updater::deviceStatus() const {
  DeviceStatus status;
  status.connected = connected();
  status.connecting = connectPending();
  if (!status.connected) return status;
  const MainSetting& record = machine_->mainSetting;
  status.model = kr::platform::ansiToUtf16(kr::package::modelCodeText(record.modelCode));
  status.client = clientText(*machine_);
  status.gpsVersion = record.gpsVersion;
  status.voiceVersion = record.voiceVersion;
  status.radarVersion = record.radarVersion;
  status.displayVersion = record.displayVersion;
  status.dataVersion = dataVersionText(record.gpsVersion);
  const Announcement announced = announcement();
  if (announced.networkVersion > 0) status.networkVersion = announced.networkVersion;
  status.hasSettingsSector = KR_Machine_offers(machine_, KR_FAMILY_SETTINGS);
  status.offersGpsOnlyRun = KR_Machine_offers(machine_, KR_FAMILY_GPS_ONLY_RUN);
  status.settingsEditable = configureShown(machine_);
  return status;
}

void Updater::refreshStatus() {
  DeviceStatus status = deviceStatus();
  if (!status.connected) setAnnouncement({});
  status.checkingVersion = status.connected && fetchVersionOnRefresh_ && !buildVersionUrl().empty();
  // Not under the lock: the window's adapter asks the window for control 101, which may wait for
  // the window's thread.
  UpdateEvents* listener = nullptr;
  {
    std::lock_guard hold(shared_->lock);
    listener = shared_->listener;
  }
  if (listener != nullptr) listener->onDeviceStatus(status);
  if (status.checkingVersion) startVersionFetch();
}

// A version check of a refresh may outlast the Updater: it holds only what they share.
int Updater::versionFetchThread(WorkerThread* /*thread*/, void* job) {
  std::unique_ptr<std::shared_ptr<Shared>> shared(static_cast<std::shared_ptr<Shared>*>(job));
  (*shared)->keep(kr::ui::checkVersion(buildVersionUrl()));
  return KR_THREAD_RELEASE;
}

void Updater::startVersionFetch() {
  auto job = std::make_unique<std::shared_ptr<Shared>>(shared_);
  if (KR_Thread_start(versionFetchThread, job.get()) != nullptr) job.release();
}

Announcement Updater::announcement() const {
  std::lock_guard hold(shared_->lock);
  return shared_->announced;
}

void Updater::setAnnouncement(Announcement announced) {
  if (announced.packageUrl.size() > kPackageUrlLimit) announced.packageUrl.resize(kPackageUrlLimit);
  std::lock_guard hold(shared_->lock);
  shared_->announced = std::move(announced);
}

VersionCheck Updater::checkVersionAt(const std::string& url) {
  const VersionCheck check = kr::ui::checkVersion(url);
  shared_->keep(check);
  return check;
}

VersionCheck Updater::checkVersion() {
  return checkVersionAt(buildVersionUrl());
}

namespace {

// The end of a flashing program's run: the device may have gone meanwhile (an AC690X device
// leaves for its download mode and comes back only when it was flashed).
// The Updater outlives the call: the Machine goes with it, after the run that raised the event.
void machineEvent(void* user, int event, const UpdatePlan* /*plan*/) {
  if (event == KR_MACHINE_EVENT_AFTER_FLASHING) static_cast<Updater*>(user)->recheck();
}

}  // namespace

void Updater::start() {
  KR_Machine_setEventHandler(machine_, machineEvent, this);
  scanDisks();
  if (!connected() && !connectPending()) connectFirst();
  refreshStatus();
}

void Updater::scanDisks() {
  KR_Disk_scan(deviceFamilies(), diskFound, this);
}

void Updater::onDiskFound(const FoundVolume& found) {
  if (connected()) return;
  if (found.match.use == VolumeUse::kAwaitHid) {
    if (view_ != nullptr) view_->setTitle(titleBase_ + kConnectingTitle);
    startConnectWait();
    return;
  }
  if (found.family == nullptr) return;
  KR_Machine_connectAt(machine_, found.family->kind, found.root.c_str(), found.vendor.c_str());
  refreshStatus();
}

void Updater::onDeviceChange(const kr::platform::DeviceEvent& event) {
  using kr::platform::DeviceEventKind;
  const bool familyDevice = event.kind == DeviceEventKind::hidInterface &&
                            KR_Families_ownInterface(deviceFamilies(), event.vendorId, event.productId);
  if (event.arrived) {
    if (updating() != 0) return;
    if (familyDevice) {
      connectFirst();
      cancelConnectWait();
      refreshStatus();
    } else if (event.kind == DeviceEventKind::volume) {
      scanDisks();
    }
    return;
  }
  if (familyDevice) {
    KR_Machine_disconnect(machine_);
    refreshStatus();
  } else if (event.kind == DeviceEventKind::disk && KR_Machine_checkPresence(machine_) == 0) {
    KR_Machine_disconnect(machine_);
    if (updating() == 0) refreshStatus();
  }
}

void Updater::recheck() {
  if (KR_Machine_checkPresence(machine_) == 0) KR_Machine_disconnect(machine_);
}

bool Updater::connectPending() const {
  std::lock_guard guard(connectLock_);
  return connectTimer_ != 0;
}

void Updater::startConnectWait() {
  // Leaves at most one wait pending, so an earlier timer cannot refresh too soon.
  cancelConnectWait();
  const KR_TimerId timer = KR_Timer_add(1, kConnectWaitMs, connectWaitOver, this);
  std::lock_guard guard(connectLock_);
  connectTimer_ = timer;
}

void Updater::cancelConnectWait() {
  KR_TimerId timer = 0;
  {
    std::lock_guard guard(connectLock_);
    // Takes the identifier and leaves 0, so a callback that is just starting finds no match and
    // returns.
    std::swap(timer, connectTimer_);
  }
  // Must stay outside the lock: the callback takes the same lock, and waiting for it while holding
  // the lock would never end.
  KR_Timer_cancelAndWait(timer);
}

UpdateOutcome Updater::update(const UpdateRequest& request, UpdateEvents* events) {
  UpdateRunContext context;
  context.machine = machine_;
  context.announced = announcement();
  context.updating = &updating_;
  context.downloadsStopped = &downloadsStopped_;
  runEvents_.store(events);
  UpdateOutcome outcome = runUpdate(context, request, events);
  runEvents_.store(nullptr);
  std::lock_guard guard(outcomeLock_);
  outcome_ = outcome;
  return outcome;
}

UpdateOutcome Updater::lastOutcome() const {
  std::lock_guard guard(outcomeLock_);
  return outcome_;
}

void Updater::reportWriteProgress(const UpdateProgress* record, int phase, std::uint32_t value,
                                  std::uint64_t startTick) {
  if (UpdateEvents* events = runEvents_.load())
    events->onProgress(writeProgressEvent(record, phase, value, startTick));
}

}  // namespace kr::ui

int KR_Ui_acceptDevice(void* user, const std::uint8_t* clientAreas) {
  auto* updater = static_cast<kr::ui::Updater*>(user);
  if (clientAreas == nullptr) return 1;
  // Every byte must be blank; a single other byte sends the area to the name test below.
  const bool blank = std::all_of(clientAreas, clientAreas + KR_CLIENT_AREA_SIZE,
                                 [](std::uint8_t b) { return b == kr::ui::kBlank; });
  // Accepted only when the stamp succeeds, so a blank device that could not be marked is refused,
  // as it is without an updater.
  if (blank) return updater != nullptr && KR_Machine_stampClientName(updater->machine()) != 0 ? 1 : 0;
  const std::size_t length = std::strlen(kr::settings::kClientName);
  // Compares only the name's length, so what follows the name in the area does not matter.
  return std::memcmp(clientAreas, kr::settings::kClientName, length) == 0 ? 1 : 0;
}

void KR_Ui_writeProgress(void* updater, UpdateProgress* record, int phase, std::uint32_t value,
                         std::uint64_t startTick) {
  if (updater != nullptr)
    static_cast<kr::ui::Updater*>(updater)->reportWriteProgress(record, phase, value, startTick);
}

int KR_Ui_fetchVersion(void* updater) {
  if (updater != nullptr) static_cast<kr::ui::Updater*>(updater)->checkVersion();
  return 0;
}

void KR_Ui_refreshStatus(kr::ui::Updater* updater) {
  if (updater != nullptr) updater->refreshStatus();
}

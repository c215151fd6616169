#include "ui/updater.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "device/ait/family.h"
#include "device/device_events.h"
#include "device/disk_scan.h"
#include "device/hid/recognise.h"
#include "device/plan.h"
#include "disk/family.h"
#include "disk/jieli/runs.h"
#include "foundation/datetime.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "kr_settings.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "ui/settings_window.h"
#include "ui/update_run.h"
#include "ui/version_check.h"

namespace kr::ui {
namespace {

constexpr std::uint8_t kBlank = 0xFF;

void connectFound(void* user, const char16_t* devicePath) {
  KR_Machine_connect(static_cast<Machine*>(user), KR_MACHINE_KIND_HID, devicePath, nullptr, nullptr);
}

// The device's data version as the title shows it: the GPS version's year and month, "2403".
std::u16string dataVersionText(std::uint32_t gpsVersion) {
  DateTime date{};
  KR_Time_fromSeconds(gpsVersion, &date);
  char text[8];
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

void diskFound(void* updater, int diskKind, const char16_t* root, const char16_t* vendor) {
  static_cast<Updater*>(updater)->onDiskFound(diskKind, root, vendor);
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
    if (updater->connectTimer_ != timer) return;
    updater->connectTimer_ = 0;
  }
  if (MainView* view = updater->view()) view->post([updater] { updater->refreshStatus(); });
}

bool configureShown(const Machine* machine) {
  return machine != nullptr && KR_Machine_isConnected(machine) != 0 && machine->kind != KR_MACHINE_KIND_AIT &&
         machine->settingsFormat == kEditedSettingsFormat;
}

std::u16string buildTitleBase() {
  return kr::platform::utf8ToUtf16(std::string(kr::settings::kClientName) + " " + kr::settings::kVersionText);
}

Updater::Updater()
    : machine_(KR_Machine_new()), shared_(std::make_shared<Shared>()), titleBase_(buildTitleBase()) {
  if (machine_ == nullptr) return;
  KR_Machine_addFamily(machine_, KR_MachineDisk_family());
  KR_Machine_addFamily(machine_, KR_Ait_family());
  KR_Machine_setAccept(machine_, KR_Ui_acceptDevice, this);
  machine_->progress.callback = KR_Ui_writeProgress;
  machine_->progress.callbackUser = this;
}

Updater::~Updater() {
  KR_Jl_removeFinishCallback(this);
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

bool Updater::connectHid(const char16_t* devicePath) {
  return KR_Machine_connect(machine_, KR_MACHINE_KIND_HID, devicePath, nullptr, nullptr) != 0;
}

bool Updater::findHid() {
  return KR_Hid_findDevice(connectFound, machine_) != 0 && connected();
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
  status.hasSettingsSector = !(machine_->kind == KR_MACHINE_KIND_AIT);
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

// The end of a JieLi flashing run: the device may have gone meanwhile (an AC690X device leaves for
// its download mode and comes back only when it was flashed).
// The Updater outlives the call: its destructor removes the callback and waits for a call under way.
void jieliRunEnded(void* user, const UpdatePlan* /*plan*/, int /*value*/) {
  static_cast<Updater*>(user)->recheck();
}

}  // namespace

void Updater::start() {
  KR_Jl_setFinishCallback(jieliRunEnded, this);
  scanDisks();
  if (!connected() && !connectPending()) findHid();
  refreshStatus();
}

void Updater::scanDisks() {
  KR_Disk_scan(diskFound, this);
}

void Updater::onDiskFound(int diskKind, const char16_t* root, const char16_t* vendor) {
  if (connected()) return;
  switch (diskKind) {
    case KR_DISK_KIND_JIELI:
    case KR_DISK_KIND_BR25:
    case KR_DISK_KIND_WL82:
      KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, root, vendor);
      refreshStatus();
      break;
    case KR_DISK_KIND_AIT:
      KR_Machine_connect(machine_, KR_MACHINE_KIND_AIT, nullptr, root, nullptr);
      refreshStatus();
      break;
    case KR_DISK_KIND_HID_MODE:
      if (view_ != nullptr) view_->setTitle(titleBase_ + kConnectingTitle);
      startConnectWait();
      break;
    default:
      break;
  }
}

void Updater::onDeviceChange(bool arrived, int interfaceClass, const char16_t* devicePath) {
  const bool hidDevice = interfaceClass == KR_HID_CLASS_HID && KR_Hid_matchPath(devicePath) != 0;
  if (arrived) {
    if (updating() != 0) return;
    if (hidDevice) {
      findHid();
      cancelConnectWait();
      refreshStatus();
    } else if (interfaceClass == KR_HID_CLASS_VOLUME) {
      scanDisks();
    }
    return;
  }
  if (hidDevice) {
    KR_Machine_disconnect(machine_);
    refreshStatus();
  } else if (interfaceClass == KR_HID_CLASS_DISK && KR_Machine_checkPresence(machine_) == 0) {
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
  cancelConnectWait();
  const KR_TimerId timer = KR_Timer_add(1, kConnectWaitMs, connectWaitOver, this);
  std::lock_guard guard(connectLock_);
  connectTimer_ = timer;
}

void Updater::cancelConnectWait() {
  KR_TimerId timer = 0;
  {
    std::lock_guard guard(connectLock_);
    std::swap(timer, connectTimer_);
  }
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
  const bool blank = std::all_of(clientAreas, clientAreas + KR_CLIENT_AREA_SIZE,
                                 [](std::uint8_t b) { return b == kr::ui::kBlank; });
  if (blank) return updater != nullptr && KR_Machine_stampClientName(updater->machine()) != 0 ? 1 : 0;
  const std::size_t length = std::strlen(kr::settings::kClientName);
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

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
#include "foundation/stream.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "kr_settings.h"
#include "platform/codepage.h"
#include "platform/program_location.h"
#include "ui/settings_window.h"
#include "ui/ui_state.h"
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

bool packageFileReadable(const std::u16string& path) {
  if (path.empty()) return false;
  StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  return stream != nullptr;
}

int fetchVersionThread(WorkerThread* /*thread*/, void* /*argument*/) {
  KR_Ui_fetchVersion(nullptr);
  return KR_THREAD_RELEASE;
}

void diskFound(void* updater, int diskKind, const char16_t* root, const char16_t* vendor) {
  static_cast<Updater*>(updater)->onDiskFound(diskKind, root, vendor);
}

}  // namespace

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

std::u16string buildTitleBase(std::u16string_view programBaseName) {
  return std::u16string(programBaseName) + kr::platform::utf8ToUtf16(kr::settings::kVersionText);
}

std::u16string buildTitleBase() {
  return buildTitleBase(kr::platform::runningProgramBaseName().value_or(std::u16string()));
}

Updater::Updater() : machine_(KR_Machine_new()), titleBase_(buildTitleBase()) {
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
  if (view_ != nullptr && uiState().view() == view_) uiState().setView(nullptr);
  KR_Machine_free(machine_);
}

void Updater::addFamily(const DeviceFamily* family) {
  KR_Machine_addFamily(machine_, family);
}

void Updater::setView(MainView* view) {
  view_ = view;
  // The downloads and the version check show their progress in the same window.
  uiState().setView(view);
}

bool Updater::connectHid(const char16_t* devicePath) {
  return KR_Machine_connect(machine_, KR_MACHINE_KIND_HID, devicePath, nullptr, nullptr) != 0;
}

bool Updater::findHid() {
  return KR_Hid_findDevice(connectFound, machine_) != 0 && connected();
}

void Updater::refreshStatus() {
  MainView* view = view_;
  if (view == nullptr) return;
  if (connected()) {
    view->setTitle(titleBase_ + kConnectedTitle + kCurrentVersionTitle +
                   dataVersionText(machine_->mainSetting.gpsVersion));
    const bool readable = packageFileReadable(view->text(kPackagePathEdit));
    view->setEnabled(kGpsOnlyCheck, readable);
    view->setEnabled(kUpdateButton, readable);
    view->setEnabled(kOpenButton, true);
    if (machine_->kind == KR_MACHINE_KIND_AIT) {
      view->setVisible(kConfigureButton, false);
      view->setVisible(kGpsOnlyCheck, false);
    } else {
      view->setVisible(kGpsOnlyCheck, true);
      view->setEnabled(kConfigureButton, true);
      view->setVisible(kConfigureButton, configureShown(machine_));
    }
    std::array<char, 256> url{};
    if (fetchVersionOnRefresh_ && KR_Ui_versionUrl(url) == 1) {
      view->setText(kNetworkVersionEdit, kFetchingVersionText);
      KR_Thread_start(fetchVersionThread, nullptr);
    }
  } else {
    view->setTitle(titleBase_ + kNotConnectedTitle);
    view->setVisible(kConfigureButton, false);
    view->setVisible(kGpsOnlyCheck, false);
    for (int control : {kOpenButton, kConfigureButton, kGpsOnlyCheck, kUpdateButton})
      view->setEnabled(control, false);
    uiState().clearAnnouncement();
    view->setText(kNetworkVersionEdit, u"");
    view->setText(kPackagePathEdit, u"");
  }
  view->setVisible(kGpsOnlyCheck, false);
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

UpdateRunOutcome Updater::runUpdate() {
  KR_Ui_updateRun(this);
  return lastOutcome();
}

UpdateRunOutcome Updater::lastOutcome() const {
  std::lock_guard guard(outcomeLock_);
  return outcome_;
}

void Updater::setOutcome(UpdateRunOutcome outcome) {
  std::lock_guard guard(outcomeLock_);
  outcome_ = std::move(outcome);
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

int KR_Ui_planUpdate(kr::ui::Updater* updater, UpdatePackage* package, UpdatePlan* plan) {
  Machine* machine = updater != nullptr ? updater->machine() : nullptr;
  const PlanDevice device = KR_Machine_planDevice(machine);
  if (device.kind < 0) return -1;
  return KR_Plan_build(&machine->mainSetting, device, machine, plan, package, &machine->modemSetting);
}

int KR_Ui_writeUpdate(kr::ui::Updater* updater, UpdatePlan* plan, UpdatePackage* package) {
  if (updater == nullptr || plan == nullptr) return -1;
  return KR_Machine_update(updater->machine(), package, plan);
}

void KR_Ui_refreshStatus(kr::ui::Updater* updater) {
  if (updater != nullptr) updater->refreshStatus();
}

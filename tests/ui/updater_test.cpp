// The front object's policies: which devices it accepts (stamping blank ones through their
// family), and what the status refresh shows for a connected device and after a removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "device/disk_scan.h"
#include "device/hid/family.h"
#include "device_event.h"
#include "stand_in_family.h"
#include "update_fixture.h"

namespace {

using kr::platform::DeviceEventKind;
using kr::test::hidEvent;
using kr::test::StandInFamily;
using kr::test::UpdateRunFixture;

std::string clientAreaText(const std::uint8_t* area) {
  return std::string(reinterpret_cast<const char*>(area), std::strlen(kr::settings::kClientName));
}

class Updater : public UpdateRunFixture {};

TEST_F(Updater, BlankHidDeviceIsStampedAndAnotherEditionsDeviceIsDeclined) {
  // Blank: the client name goes into the first map's client-ID sector and the device stays.
  ASSERT_TRUE(connect());
  EXPECT_EQ(clientAreaText(device_.flash().data() + KR_HID_FIRST_MAP.clientId), kr::settings::kClientName);
  EXPECT_EQ(clientAreaText(machine_->clientAreas), kr::settings::kClientName);
  EXPECT_EQ(device_.count(HID_CMD_DECLINE), 0);

  // Another edition's name: refused, told so, and not connected.
  KR_Machine_freeSession(machine_);
  std::memcpy(device_.flash().data() + KR_HID_FIRST_MAP.clientId, "Another", 7);
  EXPECT_FALSE(connect());
  EXPECT_EQ(device_.count(HID_CMD_DECLINE), 1);
  EXPECT_FALSE(updater_.connected());
  EXPECT_EQ(machine_->session, nullptr);
}

TEST_F(Updater, AcceptTestForEveryKindOfDevice) {
  struct Case {
    const char* what;
    bool hasAreas;
    const char* area1;  // null: blank
    bool withStamp;
    int accepted;
    int stamps;
  } const cases[] = {
      {"no client areas", false, nullptr, false, 1, 0},
      {"blank, family stamps", true, nullptr, true, 1, 1},
      {"blank, family cannot stamp", true, nullptr, false, 0, 0},
      {"this edition", true, kr::settings::kClientName, false, 1, 0},
      {"another edition", true, "Another", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInFamily::reset(KR_MACHINE_KIND_DISK);
    if (c.area1 != nullptr) std::memcpy(StandInFamily::clientAreas, c.area1, std::strlen(c.area1));
    StandInFamily::hasClientAreas = c.hasAreas;
    StandInFamily::canStamp = c.withStamp;
    const DeviceFamily family = StandInFamily::family();
    updater_.addFamily(&family);
    EXPECT_EQ(KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, u"/media/disk", u"BR25"),
              c.accepted);
    EXPECT_EQ(StandInFamily::stamps, c.stamps);
    EXPECT_EQ(updater_.connected(), c.accepted == 1);
    KR_Machine_freeSession(machine_);
  }
}

TEST_F(Updater, StatusRefreshShowsTheDeviceAndClearsEverythingWhenItIsGone) {
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  // The data version is the GPS version's year and month: 2024-03-15.
  machine_->mainSetting.gpsVersion = 1710460800;
  const std::u16string package = dir_.put("p.dkr", "bytes");
  view_.setText(kr::ui::kPackagePathEdit, package);
  updater_.refreshStatus();
  EXPECT_EQ(view_.title(), u"Veltrix   連接成功！   當前版本：2403");
  EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kOpenButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kConfigureButton));
  EXPECT_FALSE(view_.visible().at(kr::ui::kGpsOnlyCheck)) << "every refresh ends with 108 hidden";
  const std::vector<std::string> calls = view_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show 108"), calls.end())
      << "a HID device offers the GPS-only run";

  // A package path that cannot be read keeps "更新" off.
  view_.setText(kr::ui::kPackagePathEdit, package + u".missing");
  updater_.refreshStatus();
  EXPECT_FALSE(view_.enabled().at(kr::ui::kUpdateButton));

  KR_Machine_disconnect(machine_);
  updater_.refreshStatus();
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
  for (int control :
       {kr::ui::kOpenButton, kr::ui::kConfigureButton, kr::ui::kGpsOnlyCheck, kr::ui::kUpdateButton}) {
    EXPECT_FALSE(view_.enabled().at(control)) << control;
  }
  EXPECT_EQ(view_.text(kr::ui::kPackagePathEdit), u"");
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), u"");
}

TEST_F(Updater, FoundDisksConnectWithTheFamilyThatRecognisedThem) {
  const struct {
    int diskKind;
    int familyKind;
  } cases[] = {
      {KR_DISK_KIND_JIELI, KR_MACHINE_KIND_DISK},
      {KR_DISK_KIND_BR25, KR_MACHINE_KIND_DISK},
      {KR_DISK_KIND_WL82, KR_MACHINE_KIND_DISK},
      {KR_DISK_KIND_AIT, KR_MACHINE_KIND_AIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diskKind);
    StandInFamily::reset(c.familyKind);
    StandInFamily::hasClientAreas = false;
    const DeviceFamily family = StandInFamily::family();
    updater_.addFamily(&family);
    updater_.onDiskFound(kr::test::foundVolume(&family, c.diskKind, u"/media/disk", u"BR25A101"));
    EXPECT_TRUE(updater_.connected());
    EXPECT_EQ(machine_->kind, c.familyKind);
    EXPECT_EQ(view_.title().find(kr::ui::kConnectedTitle) != std::u16string::npos, true);
    // A connected device is kept whatever else is found.
    updater_.onDiskFound(kr::test::foundVolume(&family, KR_DISK_KIND_AIT, u"/media/other"));
    EXPECT_EQ(machine_->kind, c.familyKind);
    KR_Machine_freeSession(machine_);
  }
}

TEST_F(Updater, SwitchedDiskModeDeviceIsAwaitedAndTheHidArrivalEndsTheWait) {
  device_.unplug();
  updater_.onDiskFound(kr::test::switchedDiskModeDevice(KR_Hid_family(), u"/media/disk"));
  EXPECT_EQ(view_.title(), u"Veltrix    正在連接...");
  EXPECT_TRUE(updater_.connectPending());
  EXPECT_FALSE(updater_.connected());

  // The device comes back in HID mode before the wait is over.
  device_.plugIn();
  updater_.onDeviceChange(hidEvent(true, device_));
  EXPECT_TRUE(updater_.connected());
  EXPECT_FALSE(updater_.connectPending());
  EXPECT_NE(view_.title().find(kr::ui::kConnectedTitle), std::u16string::npos);

  // Its removal disconnects it; an arrival of an interface with another device's ids does nothing,
  // and neither do ids that differ from the device's in the vendor or the product alone.
  updater_.onDeviceChange(hidEvent(false, device_));
  EXPECT_FALSE(updater_.connected());
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
  updater_.onDeviceChange(hidEvent(true, u"/dev/hidraw9#vid_046d&pid_c52b", 0x046D, 0xC52B));
  EXPECT_FALSE(updater_.connected());
  updater_.onDeviceChange(hidEvent(true, device_.options().path, 0x0416, 0xC52B));
  updater_.onDeviceChange(hidEvent(true, device_.options().path, 0x046D, 0xB500));
  EXPECT_FALSE(updater_.connected());
}

TEST_F(Updater, ConnectWaitEndsInARefreshWhenNoHidDeviceCame) {
  device_.unplug();
  updater_.onDiskFound(kr::test::switchedDiskModeDevice(KR_Hid_family(), u"/media/disk"));
  ASSERT_TRUE(updater_.connectPending());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kr::ui::kConnectWaitMs);
  while (updater_.connectPending() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(updater_.connectPending());
  // The refresh was posted to the window and showed that nothing is connected.
  const auto calls = view_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "post"), calls.end());
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
}

TEST_F(Updater, ArrivalsWaitWhileUpdatingAndARemovedDiskIsCheckedForPresence) {
  updater_.setUpdating(1);
  updater_.onDeviceChange(hidEvent(true, device_));
  EXPECT_FALSE(updater_.connected()) << "no connect while an update writes";
  updater_.setUpdating(0);
  updater_.onDeviceChange(hidEvent(true, device_));
  EXPECT_TRUE(updater_.connected());

  // A disk removal asks the device whether it is still there: the HID device answers its ping.
  updater_.onDeviceChange(kr::test::deviceEvent(false, DeviceEventKind::disk));
  EXPECT_TRUE(updater_.connected());
  device_.unplug();
  updater_.onDeviceChange(kr::test::deviceEvent(false, DeviceEventKind::disk));
  EXPECT_FALSE(updater_.connected());
}

}  // namespace

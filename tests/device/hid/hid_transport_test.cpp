// Device ids and paths, the interface classes of Windows, finding the device, and the report
// time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "device/hid/family.h"
#include "device/hid/recognise.h"
#include "device/hid/transport.h"
#include "platform/windows/device_classes.h"
#include "sim_hid_fixture.h"

namespace {

TEST(HidPath, MatchIgnoresCaseAndNeedsBothIds) {
  struct Case {
    const char16_t* path;
    int expected;
  };
  // Matching goes by the text of both ids, wherever they stand in the path. The bare /dev/hidraw3
  // names a real kind of node but carries no ids, so it does not match.
  const Case cases[] = {
      {u"\\\\?\\HID#VID_0416&PID_B500#7&1a2b#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1},
      {u"/dev/hidraw3#vid_0416&pid_b500", 1},
      {u"\\\\?\\hid#vid_0416&pid_b501#7&1a2b", 0},
      {u"\\\\?\\hid#vid_0417&pid_b500#7&1a2b", 0},
      {u"/dev/hidraw3", 0},
      {u"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KR_Hid_matchPath(c.path), c.expected);
  EXPECT_EQ(KR_Hid_matchPath(nullptr), 0);
}

TEST(HidIds, OnlyTheDevicesVendorAndProductTogetherMatch) {
  EXPECT_EQ(KR_Hid_matchIds(0x0416, 0xB500), 1);
  EXPECT_EQ(KR_Hid_matchIds(0x0416, 0xB501), 0);
  EXPECT_EQ(KR_Hid_matchIds(0x0417, 0xB500), 0);
  EXPECT_EQ(KR_Hid_matchIds(0, 0), 0);
}

TEST(HidPath, InterfaceClassesInTableOrderAndUnknownAsVolume) {
  namespace windows = kr::platform::windows;
  using kr::platform::DeviceEventKind;
  EXPECT_EQ(windows::eventKindOfClass(windows::kGuidUsbDevice), DeviceEventKind::usbDevice);
  EXPECT_EQ(windows::eventKindOfClass(windows::kGuidVolume), DeviceEventKind::volume);
  EXPECT_EQ(windows::eventKindOfClass(windows::kGuidDisk), DeviceEventKind::disk);
  EXPECT_EQ(windows::eventKindOfClass(windows::kGuidHid), DeviceEventKind::hidInterface);
  EXPECT_EQ(windows::eventKindOfClass(windows::kGuidNetwork), DeviceEventKind::network);
  windows::ClassGuid other = windows::kGuidHid;
  other[15] ^= 1;
  EXPECT_EQ(windows::eventKindOfClass(other), DeviceEventKind::volume);
}

// The application's connect, as discovery hands it what it found.
void connectHid(void* machine, const char16_t* path) {
  KR_Machine_connect(static_cast<Machine*>(machine), KR_MACHINE_KIND_HID, path, nullptr, nullptr);
}

// Builds a device that differs from the others in a test by its path alone, with 1 MiB of flash.
kr::sim::SimHidDevice::Options at(const char16_t* path) {
  kr::sim::SimHidDevice::Options o;
  o.path = path;
  o.capacity = 1u << 20;
  return o;
}

TEST(HidFind, ConnectsTheFirstMatchingInterfaceOnly) {
  kr::sim::SimHidDevice mouse(at(u"sim:hid#vid_046d&pid_c52b#0"));
  kr::sim::SimHidDevice first(at(u"sim:hid#VID_0416&PID_B500#1"));
  kr::sim::SimHidDevice second(at(u"sim:hid#vid_0416&pid_b500#2"));
  kr::sim::SimHidBackend backend;
  backend.add(mouse);
  backend.add(first);
  backend.add(second);
  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_Hid_family());
  EXPECT_EQ(KR_Hid_findDevice(connectHid, machine), 1);
  EXPECT_EQ(KR_Machine_isConnected(machine), 1);
  EXPECT_EQ(std::u16string(static_cast<MachineHid*>(machine->session)->devicePath), first.options().path);
  EXPECT_TRUE(mouse.commands().empty());
  EXPECT_TRUE(second.commands().empty());
  KR_Machine_free(machine);
}

TEST(HidFind, CountsAFoundDeviceEvenWhenItsConnectFails) {
  kr::sim::SimHidDevice mute(at(u"sim:hid#vid_0416&pid_b500#0"));
  kr::sim::SimHidBackend backend;
  backend.add(mute);
  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_Hid_family());
  mute.disconnectAfterReports(0);
  EXPECT_EQ(KR_Hid_findDevice(connectHid, machine), 1);
  EXPECT_EQ(KR_Machine_isConnected(machine), 0);
  KR_Machine_free(machine);
}

TEST(HidFind, NothingPresentFindsNothing) {
  kr::sim::SimHidBackend backend;
  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_Hid_family());
  EXPECT_EQ(KR_Hid_findDevice(connectHid, machine), 0);
  EXPECT_EQ(machine->session, nullptr);
  KR_Machine_free(machine);
}

TEST(HidTimeout, AnUnansweredReportFailsAfterTheReportTimeOut) {
  kr::sim::SimHidDevice device(at(u"sim:hid#vid_0416&pid_b500#0"));
  kr::sim::SimHidBackend backend;
  backend.add(device);
  DeviceLink* link = KR_DeviceLink_new(nullptr, nullptr);
  KR_DeviceLink_attach(link, KR_Hid_open(device.options().path.c_str()));
  device.injectFault(kr::sim::HidFault::noReply);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KR_Hid_ping(link), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound gives way by 50 ms for timer granularity, and the upper one is five times the
  // time-out so that a busy test machine does not fail the test. Together they show that the call
  // really waits and does not wait for ever.
  EXPECT_GE(waited, std::chrono::milliseconds(KR_HID_REPORT_TIMEOUT_MS - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(5 * KR_HID_REPORT_TIMEOUT_MS));
  KR_DeviceLink_free(link);
}

TEST(HidOpen, UnknownPathGivesNoTransport) {
  kr::sim::SimHidBackend backend;
  // The ids match but no such device is listed, so opening depends on the exact path and not on
  // the ids.
  EXPECT_EQ(KR_Hid_open(u"sim:hid#vid_0416&pid_b500#9"), nullptr);
  EXPECT_EQ(KR_Hid_open(nullptr), nullptr);
}

}  // namespace

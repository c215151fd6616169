// Device events of the Windows backend: the class table against the system's own GUIDs, the
// reading of interface announcements on made-up bytes, and the message-only window on its own
// thread, which gets its WM_DEVICECHANGE from the test (wine announces no devices).
#include "platform/device_events.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <initguid.h>
#include <hidclass.h>
#include <usbiodef.h>
#include <winioctl.h>
#include <ddk/ndisguid.h>
// clang-format on

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/windows/device_broadcast.h"
#include "platform/windows/device_classes.h"

namespace {

using kr::platform::DeviceEvent;
using kr::platform::DeviceEventKind;
namespace windows = kr::platform::windows;

windows::ClassGuid bytesOf(const GUID& guid) {
  windows::ClassGuid bytes{};
  std::memcpy(bytes.data(), &guid, bytes.size());
  return bytes;
}

TEST(WindowsDeviceClasses, EachKindIsRegisteredUnderTheSystemsOwnClass) {
  const struct {
    const GUID& system;
    DeviceEventKind kind;
  } cases[] = {
      {GUID_DEVINTERFACE_HID, DeviceEventKind::hidInterface},
      {GUID_DEVINTERFACE_USB_DEVICE, DeviceEventKind::usbDevice},
      {GUID_DEVINTERFACE_VOLUME, DeviceEventKind::volume},
      {GUID_DEVINTERFACE_DISK, DeviceEventKind::disk},
      {GUID_NDIS_LAN_CLASS, DeviceEventKind::network},
  };
  ASSERT_EQ(std::size(windows::kDeviceClasses), std::size(cases)) << "one class per kind";
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(windows::eventKindOfClass(bytesOf(c.system)), c.kind);
    bool listed = false;
    for (const windows::DeviceClass& entry : windows::kDeviceClasses)
      listed = listed || (entry.guid == bytesOf(c.system) && entry.kind == c.kind);
    EXPECT_TRUE(listed) << "the watcher registers for the classes of the table";
  }
  EXPECT_EQ(windows::eventKindOfClass(bytesOf(GUID_DEVINTERFACE_NET)), DeviceEventKind::volume)
      << "a class outside the table: the disks are scanned again";
}

// A DEV_BROADCAST_DEVICEINTERFACE_W as the system lays it out: the fixed part, then the name.
std::vector<std::uint8_t> broadcast(std::uint32_t deviceType, const GUID& guid, std::u16string_view name,
                                    bool terminated = true) {
  std::vector<std::uint8_t> bytes(windows::kBroadcastNameAt, 0);
  for (const char16_t unit : name) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  const auto size = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    bytes[4 + i] = static_cast<std::uint8_t>(deviceType >> (8 * i));
  }
  std::memcpy(bytes.data() + 12, &guid, sizeof guid);
  return bytes;
}

constexpr char16_t kHidPath[] =
    u"\\\\?\\HID#VID_0416&PID_B500#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char16_t kUsbPath[] = u"\\\\?\\USB#VID_0416&PID_B500#5&2f0a#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr char16_t kVolumePath[] =
    u"\\\\?\\STORAGE#Volume#_??_USBSTOR#Disk&Ven_JL&Prod_DEVICE#VID_0416&PID_B500#{53f5630d-b6bf-11d0-94f2-"
    u"00a0c91efb8b}";

TEST(WindowsDeviceBroadcast, InterfaceAnnouncementsGiveKindPathAndIds) {
  const struct {
    const GUID& guid;
    const char16_t* name;
    bool arrived;
    DeviceEvent event;
  } cases[] = {
      {GUID_DEVINTERFACE_HID,
       kHidPath,
       true,
       {true, DeviceEventKind::hidInterface, kHidPath, 0x0416, 0xB500}},
      {GUID_DEVINTERFACE_HID,
       kHidPath,
       false,
       {false, DeviceEventKind::hidInterface, kHidPath, 0x0416, 0xB500}},
      {GUID_DEVINTERFACE_USB_DEVICE,
       kUsbPath,
       true,
       {true, DeviceEventKind::usbDevice, kUsbPath, 0x0416, 0xB500}},
      // Only HID interfaces and USB devices carry ids, whatever the path of a volume names.
      {GUID_DEVINTERFACE_VOLUME, kVolumePath, true, {true, DeviceEventKind::volume, kVolumePath, 0, 0}},
      {GUID_DEVINTERFACE_DISK,
       u"\\\\?\\SCSI#Disk",
       false,
       {false, DeviceEventKind::disk, u"\\\\?\\SCSI#Disk", 0, 0}},
      {GUID_DEVINTERFACE_HID,
       u"\\\\?\\HID#ACPI0C50#1",
       true,
       {true, DeviceEventKind::hidInterface, u"\\\\?\\HID#ACPI0C50#1", 0, 0}},
      {GUID_DEVINTERFACE_HID, u"", true, {true, DeviceEventKind::hidInterface, u"", 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(c.name));
    const auto event = windows::decodeInterfaceBroadcast(c.arrived, broadcast(5, c.guid, c.name));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->arrived, c.event.arrived);
    EXPECT_EQ(event->kind, c.event.kind);
    EXPECT_EQ(event->path, c.event.path);
    EXPECT_EQ(event->vendorId, c.event.vendorId);
    EXPECT_EQ(event->productId, c.event.productId);
  }
}

TEST(WindowsDeviceBroadcast, OtherAnnouncementsAndShortOnesGiveNothingAndNamesStopAtTheirEnd) {
  EXPECT_FALSE(windows::decodeInterfaceBroadcast(true, broadcast(2, GUID_DEVINTERFACE_VOLUME, u"E")))
      << "a volume announcement (DBT_DEVTYP_VOLUME) is no interface";
  auto full = broadcast(5, GUID_DEVINTERFACE_HID, kHidPath);
  EXPECT_FALSE(windows::decodeInterfaceBroadcast(
      true, std::span<const std::uint8_t>(full).first(windows::kBroadcastNameAt - 1)));
  EXPECT_FALSE(windows::decodeInterfaceBroadcast(true, {}));

  const auto unterminated = windows::decodeInterfaceBroadcast(
      true, broadcast(5, GUID_DEVINTERFACE_HID, u"\\\\?\\HID#VID_0416&PID_B500", false));
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->path, u"\\\\?\\HID#VID_0416&PID_B500");
  EXPECT_EQ(unterminated->vendorId, 0x0416);

  auto odd = broadcast(5, GUID_DEVINTERFACE_HID, u"AB", false);
  odd.push_back('C');
  EXPECT_EQ(windows::decodeInterfaceBroadcast(true, odd)->path, u"AB") << "half a unit at the end is dropped";

  auto zeroInside = broadcast(5, GUID_DEVINTERFACE_HID, std::u16string(u"AB\0CD", 5));
  EXPECT_EQ(windows::decodeInterfaceBroadcast(true, zeroInside)->path, u"AB");
}

// The watcher's window, found as any program would find a message-only window of its class.
HWND watcherWindow() {
  return FindWindowExW(HWND_MESSAGE, nullptr, L"VeltrixDeviceEvents", nullptr);
}

struct Announcement {
  DEV_BROADCAST_DEVICEINTERFACE_W header;
  wchar_t rest[MAX_PATH];
};

Announcement interfaceAnnouncement(const GUID& guid, const wchar_t* name) {
  Announcement a{};
  a.header.dbcc_size = sizeof a;
  a.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  a.header.dbcc_classguid = guid;
  wcsncpy(a.header.dbcc_name, name, MAX_PATH);
  return a;
}

class WindowsDeviceWatcher : public testing::Test {
 protected:
  void SetUp() override {
    watcher_ = kr::platform::watchDeviceEvents([this](const DeviceEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    });
    ASSERT_NE(watcher_, nullptr);
    window_ = watcherWindow();
    ASSERT_NE(window_, nullptr);
  }

  std::vector<DeviceEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // SendMessageW returns once the watcher's thread has handled the message.
  LRESULT announce(WPARAM what, const void* broadcast) {
    return SendMessageW(window_, WM_DEVICECHANGE, what, reinterpret_cast<LPARAM>(broadcast));
  }

  std::unique_ptr<kr::platform::DeviceEventWatcher> watcher_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::vector<DeviceEvent> events_;
};

TEST_F(WindowsDeviceWatcher, ArrivalsAndRemovalsReachTheHandlerAndNothingElseDoes) {
  EXPECT_NE(GetWindowThreadProcessId(window_, nullptr), GetCurrentThreadId()) << "a thread of its own";
  const auto hid = interfaceAnnouncement(
      GUID_DEVINTERFACE_HID,
      L"\\\\?\\HID#VID_0416&PID_B500#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  const auto volume = interfaceAnnouncement(GUID_DEVINTERFACE_VOLUME, L"\\\\?\\STORAGE#Volume#1");
  EXPECT_EQ(announce(DBT_DEVICEARRIVAL, &hid), TRUE);
  EXPECT_EQ(announce(DBT_DEVICEREMOVECOMPLETE, &volume), TRUE);
  announce(DBT_DEVICEQUERYREMOVE, &hid);
  announce(DBT_DEVNODES_CHANGED, nullptr);
  DEV_BROADCAST_VOLUME driveLetters{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 4, 0};
  announce(DBT_DEVICEARRIVAL, &driveLetters);
  announce(DBT_DEVICEARRIVAL, nullptr);

  const std::vector<DeviceEvent> seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].arrived);
  EXPECT_EQ(seen[0].kind, DeviceEventKind::hidInterface);
  EXPECT_EQ(seen[0].vendorId, 0x0416);
  EXPECT_EQ(seen[0].productId, 0xB500);
  EXPECT_EQ(seen[0].path.substr(0, 8), u"\\\\?\\HID#");
  EXPECT_FALSE(seen[1].arrived);
  EXPECT_EQ(seen[1].kind, DeviceEventKind::volume);
  EXPECT_EQ(seen[1].path, u"\\\\?\\STORAGE#Volume#1");
}

TEST_F(WindowsDeviceWatcher, EndingTheWatcherEndsItsWindowAndThread) {
  watcher_.reset();
  EXPECT_EQ(watcherWindow(), nullptr);
  EXPECT_FALSE(IsWindow(window_));
  // A second watcher of the same process registers its window class again without harm.
  watcher_ = kr::platform::watchDeviceEvents([](const DeviceEvent&) {});
  ASSERT_NE(watcher_, nullptr);
  EXPECT_NE(watcherWindow(), nullptr);
}

}  // namespace

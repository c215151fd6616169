// Device arrival events from the system: the udev backend's kinds and ids, the form of the Linux
// HID interface paths and the ids such a path names, and an event from the running kernel.
#include "platform/device_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hid.h"
#include "platform/linux/hid_path.h"
#include "platform/linux/udev_events.h"
#include "platform/path.h"

namespace {

TEST(LinuxHidPath, CarriesTheIdsOfTheHidParent) {
  std::uint16_t vendor = 0, product = 0;
  ASSERT_TRUE(kr::platform::linux_hid::idsFromSysfsPath(
      "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0416:B500.0004/hidraw/hidraw1", vendor,
      product));
  EXPECT_EQ(vendor, 0x0416);
  EXPECT_EQ(product, 0xB500);
  EXPECT_FALSE(kr::platform::linux_hid::idsFromSysfsPath("/sys/devices/virtual/net/lo", vendor, product));
  const std::string path = kr::platform::linux_hid::interfacePath("/dev/hidraw1", vendor, product);
  const std::optional<kr::platform::UsbIds> named =
      kr::platform::usbIdsInPath(kr::platform::fromNativePath(path));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->vendorId, 0x0416);
  EXPECT_EQ(named->productId, 0xB500);
  EXPECT_EQ(kr::platform::linux_hid::nodeOf(path), "/dev/hidraw1");
  EXPECT_EQ(kr::platform::linux_hid::nodeOf("/dev/hidraw1"), "/dev/hidraw1");
}

TEST(UdevEvents, EachWatchedSubsystemAndDeviceTypeHasItsKind) {
  using kr::platform::DeviceEventKind;
  const struct {
    const char* subsystem;
    const char* deviceType;
    std::optional<DeviceEventKind> kind;
  } cases[] = {
      {"usb", "usb_device", DeviceEventKind::usbDevice},
      {"usb", "usb_interface", std::nullopt},
      {"block", "partition", DeviceEventKind::volume},
      {"block", "disk", DeviceEventKind::disk},
      {"hidraw", "", DeviceEventKind::hidInterface},
      {"net", "", DeviceEventKind::network},
      {"input", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kr::platform::linux_udev::eventKindOf(c.subsystem, c.deviceType), c.kind)
        << c.subsystem << "/" << c.deviceType;
  }
}

TEST(UdevEvents, IdPropertiesAreFourHexDigitsAndAnythingElseIsZero) {
  const struct {
    const char* text;
    std::uint16_t id;
  } cases[] = {
      {"0416", 0x0416}, {"b500", 0xB500}, {"B500", 0xB500}, {"1", 0x0001},
      {"", 0},          {"04x6", 0},      {"12345", 0},     {"-416", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kr::platform::linux_udev::hexId(c.text), c.id) << c.text;
}

TEST(HidPathIds, NamedInEitherCaseAndOnlyAsAWholePair) {
  const struct {
    const char16_t* path;
    std::optional<std::uint16_t> vendor;
    std::uint16_t product;
  } cases[] = {
      {u"\\\\?\\HID#VID_0416&PID_B500#7&1a2b#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0x0416, 0xB500},
      {u"/dev/hidraw3#vid_046d&pid_c52b", 0x046D, 0xC52B},
      {u"/dev/hidraw3#vid_0416&pid_b5", std::nullopt, 0},
      {u"/dev/hidraw3#vid_0416#pid_b500", std::nullopt, 0},
      {u"/dev/hidraw3", std::nullopt, 0},
      {u"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<kr::platform::UsbIds> ids = kr::platform::usbIdsInPath(c.path);
    ASSERT_EQ(ids.has_value(), c.vendor.has_value()) << kr::platform::toNativePath(c.path);
    if (!ids) continue;
    EXPECT_EQ(ids->vendorId, *c.vendor);
    EXPECT_EQ(ids->productId, c.product);
  }
}

TEST(DeviceEvents, AnAnnouncedNetworkInterfaceArrivesWithItsKind) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<kr::platform::DeviceEvent> events;
  auto watcher = kr::platform::watchDeviceEvents([&](const kr::platform::DeviceEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    changed.notify_all();
  });
  ASSERT_NE(watcher, nullptr);
  {
    // Asks the kernel to announce the loopback interface again; needs root.
    std::ofstream trigger("/sys/class/net/lo/uevent");
    if (!(trigger << "add" << std::flush)) GTEST_SKIP() << "cannot ask the kernel for a device event here";
  }
  std::unique_lock lock(mutex);
  const bool seen = changed.wait_for(lock, std::chrono::seconds(5), [&] {
    for (const auto& e : events) {
      if (e.arrived && e.kind == kr::platform::DeviceEventKind::network &&
          kr::platform::toNativePath(e.path).find("/net/lo") != std::string::npos) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(seen);
  lock.unlock();
  watcher.reset();  // stops without waiting for another event
}

}  // namespace

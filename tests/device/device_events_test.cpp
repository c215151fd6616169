// Device arrival events from the system, and the form of the Linux HID interface paths.
#include "platform/device_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "device/hid/recognise.h"
#include "platform/linux/hid_path.h"
#include "platform/path.h"

namespace {

TEST(LinuxHidPath, CarriesTheIdsOfTheHidParent) {
  std::uint16_t vendor = 0, product = 0;
  // The ids stand in the component "0003:0416:B500.0004", between the bus number and the instance.
  // The PCI component "0000:00:14.0" also has colons and must not be taken for it.
  ASSERT_TRUE(kr::platform::linux_hid::idsFromSysfsPath(
      "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0416:B500.0004/hidraw/hidraw1", vendor,
      product));
  EXPECT_EQ(vendor, 0x0416);
  EXPECT_EQ(product, 0xB500);
  // The refused path must leave both ids alone, because the interface path below is built from
  // them.
  EXPECT_FALSE(kr::platform::linux_hid::idsFromSysfsPath("/sys/devices/virtual/net/lo", vendor, product));
  const std::string path = kr::platform::linux_hid::interfacePath("/dev/hidraw1", vendor, product);
  EXPECT_EQ(KR_Hid_matchPath(kr::platform::fromNativePath(path).c_str()), 1);
  EXPECT_EQ(kr::platform::linux_hid::nodeOf(path), "/dev/hidraw1");
  EXPECT_EQ(kr::platform::linux_hid::nodeOf("/dev/hidraw1"), "/dev/hidraw1");
}

TEST(DeviceEvents, AnAnnouncedNetworkInterfaceArrivesWithItsClass) {
  // These three are declared before the watcher and so outlive it; its callback uses them by
  // reference.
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
    // The flush forces the write out here, so that a refusal by the kernel shows in the stream's
    // state.
    if (!(trigger << "add" << std::flush)) GTEST_SKIP() << "cannot ask the kernel for a device event here";
  }
  std::unique_lock lock(mutex);
  // The predicate is tested before the first wait, so an event that came in before the lock was
  // taken still counts.
  const bool seen = changed.wait_for(lock, std::chrono::seconds(5), [&] {
    for (const auto& e : events) {
      if (e.arrived && e.interfaceClass == kr::platform::kGuidNetwork &&
          kr::platform::toNativePath(e.path).find("/net/lo") != std::string::npos) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(seen);
  // The callback takes this mutex, so holding it while the watcher stops could leave the two
  // waiting for each other.
  lock.unlock();
  watcher.reset();  // stops without waiting for another event
}

}  // namespace

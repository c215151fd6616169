/*
 * Turns udev announcements into handler calls on a thread of its own. watchDeviceEvents prepares a
 * filtered netlink monitor and an eventfd and hands both to a UdevWatcher, which releases them
 * when it is destroyed. The thread sleeps in poll on the two: a device passes through classOf and
 * pathOf to the handler, while a write to the eventfd ends the loop. Destroying the watcher waits
 * for a handler call in progress, so the handler must not destroy it.
 */
#include "platform/device_events.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/linux/hid_path.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

// libudev answers null for an attribute that a device lacks, and a std::string must not be built
// from null.
std::string text(const char* s) {
  return s != nullptr ? s : "";
}

std::optional<ClassGuid> classOf(udev_device* dev) {
  const std::string subsystem = text(udev_device_get_subsystem(dev));
  const std::string type = text(udev_device_get_devtype(dev));
  if (subsystem == "usb" && type == "usb_device") return kGuidUsbDevice;
  if (subsystem == "block" && type == "partition") return kGuidVolume;
  if (subsystem == "block" && type == "disk") return kGuidDisk;
  if (subsystem == "hidraw") return kGuidHid;
  if (subsystem == "net") return kGuidNetwork;
  return std::nullopt;
}

// The text is read as hexadecimal with or without a prefix: "1a2b" gives 0x1A2B, and a missing
// property gives 0.
std::uint16_t hexProperty(udev_device* dev, const char* name) {
  return static_cast<std::uint16_t>(
      std::strtoul(text(udev_device_get_property_value(dev, name)).c_str(), nullptr, 16));
}

std::string pathOf(udev_device* dev, const ClassGuid& cls) {
  const std::string node = text(udev_device_get_devnode(dev));
  if (cls == kGuidHid) {
    std::uint16_t vendor = 0, product = 0;
    linux_hid::idsFromSysfsPath(text(udev_device_get_syspath(dev)), vendor, product);
    return linux_hid::interfacePath(node, vendor, product);
  }
  if (cls == kGuidUsbDevice) {
    return linux_hid::interfacePath(node, hexProperty(dev, "ID_VENDOR_ID"), hexProperty(dev, "ID_MODEL_ID"));
  }
  // A network interface has no device node, so its sysfs path has to identify it, as for any other
  // device without one.
  if (cls == kGuidNetwork || node.empty()) return text(udev_device_get_syspath(dev));
  return node;
}

class UdevWatcher final : public DeviceEventWatcher {
 public:
  UdevWatcher(udev* context, udev_monitor* monitor, int stopFd, Handler handler)
      : udev_(context), monitor_(monitor), stopFd_(stopFd), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~UdevWatcher() override {
    const std::uint64_t one = 1;
    // Wakes the poll in run(), which has no timeout. The thread must be joined before the
    // descriptors it polls are closed and the monitor is released.
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
    thread_.join();
    close(stopFd_);
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }

 private:
  void run() {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      // The stop signal is looked at first, so that a stream of device events cannot hold up the
      // destructor.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      udev_device* dev = udev_monitor_receive_device(monitor_);
      if (dev == nullptr) continue;
      deliver(dev);
      udev_device_unref(dev);
    }
  }

  void deliver(udev_device* dev) {
    const std::string action = text(udev_device_get_action(dev));
    // Other actions, such as "change", neither bring nor take away a device and are dropped.
    if (action != "add" && action != "remove") return;
    const std::optional<ClassGuid> cls = classOf(dev);
    if (!cls) return;
    handler_(DeviceEvent{action == "add", *cls, fromNativePath(pathOf(dev, *cls))});
  }

  udev* udev_;
  udev_monitor* monitor_;
  int stopFd_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DeviceEventWatcher> watchDeviceEvents(DeviceEventWatcher::Handler handler) {
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  // Events come from udevd once it has set up the node; where no udevd runs (containers,
  // minimal systems) the kernel's own announcements are all there is.
  const bool udevRunning = access("/run/udev/control", F_OK) == 0;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, udevRunning ? "udev" : "kernel");
  int stopFd = eventfd(0, EFD_CLOEXEC);
  bool ok = monitor != nullptr && stopFd >= 0;
  for (const char* subsystem : {"usb", "block", "hidraw", "net"}) {
    // Filters go in before receiving is enabled, as libudev requires. The leading ok keeps a null
    // monitor from being passed on.
    ok = ok && udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr) >= 0;
  }
  ok = ok && udev_monitor_enable_receiving(monitor) >= 0;
  if (!ok) {
    if (stopFd >= 0) close(stopFd);
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevWatcher>(context, monitor, stopFd, std::move(handler));
}

}  // namespace kr::platform

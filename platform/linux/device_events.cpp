#include "platform/device_events.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/linux/hid_path.h"
#include "platform/linux/udev_events.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

// libudev answers null for an attribute that a device lacks, and a std::string must not be built
// from null.
std::string text(const char* s) {
  return s != nullptr ? s : "";
}

// What the event says beside its kind: the path and, for HID interfaces and USB devices, the ids.
struct Identity {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

Identity identityOf(udev_device* dev, DeviceEventKind kind) {
  const std::string node = text(udev_device_get_devnode(dev));
  Identity id;
  switch (kind) {
    case DeviceEventKind::hidInterface:
      linux_hid::idsFromSysfsPath(text(udev_device_get_syspath(dev)), id.vendorId, id.productId);
      id.path = linux_hid::interfacePath(node, id.vendorId, id.productId);
      return id;
    case DeviceEventKind::usbDevice:
      id.vendorId = linux_udev::hexId(text(udev_device_get_property_value(dev, "ID_VENDOR_ID")));
      id.productId = linux_udev::hexId(text(udev_device_get_property_value(dev, "ID_MODEL_ID")));
      id.path = linux_hid::interfacePath(node, id.vendorId, id.productId);
      return id;
    case DeviceEventKind::network:
      id.path = text(udev_device_get_syspath(dev));
      return id;
    default:
      id.path = node.empty() ? text(udev_device_get_syspath(dev)) : node;
      return id;
  }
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
    if (action != "add" && action != "remove") return;
    const std::optional<DeviceEventKind> kind =
        linux_udev::eventKindOf(text(udev_device_get_subsystem(dev)), text(udev_device_get_devtype(dev)));
    if (!kind) return;
    const Identity id = identityOf(dev, *kind);
    handler_(DeviceEvent{action == "add", *kind, fromNativePath(id.path), id.vendorId, id.productId});
  }

  udev* udev_;
  udev_monitor* monitor_;
  int stopFd_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace

namespace linux_udev {

std::optional<DeviceEventKind> eventKindOf(std::string_view subsystem, std::string_view deviceType) {
  if (subsystem == "usb" && deviceType == "usb_device") return DeviceEventKind::usbDevice;
  if (subsystem == "block" && deviceType == "partition") return DeviceEventKind::volume;
  if (subsystem == "block" && deviceType == "disk") return DeviceEventKind::disk;
  if (subsystem == "hidraw") return DeviceEventKind::hidInterface;
  if (subsystem == "net") return DeviceEventKind::network;
  return std::nullopt;
}

std::uint16_t hexId(std::string_view text) {
  if (text.empty() || text.size() > 4) return 0;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size() ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace linux_udev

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

#include "platform/hid.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/hidapi/connection.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/hid_path.h"
#include "platform/path.h"

namespace kr::platform {
namespace linux_hid {

// Node "/dev/hidraw3" with 0x1234 and 0xabcd becomes "/dev/hidraw3#vid_1234&pid_abcd". The suffix
// is 18 characters, well within the buffer.
std::string interfacePath(std::string_view node, std::uint16_t vendor, std::uint16_t product) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x", vendor, product);
  return std::string(node) + ids;
}

std::string nodeOf(std::string_view path) {
  return std::string(path.substr(0, path.find('#')));
}

bool idsFromSysfsPath(std::string_view sysPath, std::uint16_t& vendor, std::uint16_t& product) {
  // For ".../0003:1234:ABCD.0007/hidraw/hidraw3" the component before the marker is
  // "0003:1234:ABCD.0007", giving vendor 0x1234 and product 0xabcd. The outputs are written only
  // once all four numbers have been read.
  const std::size_t marker = sysPath.rfind("/hidraw/");
  if (marker == std::string_view::npos) return false;
  const std::size_t start = sysPath.rfind('/', marker - 1);
  if (start == std::string_view::npos) return false;
  const std::string parent(sysPath.substr(start + 1, marker - start - 1));
  unsigned bus = 0, v = 0, p = 0, n = 0;
  if (std::sscanf(parent.c_str(), "%x:%x:%x.%x", &bus, &v, &p, &n) != 4) return false;
  vendor = static_cast<std::uint16_t>(v);
  product = static_cast<std::uint16_t>(p);
  return true;
}

}  // namespace linux_hid

namespace {

// udev grants the logged-in user access a moment after the node appears: a node that was
// created (or had its permissions changed) this recently is tried again for a short while.
constexpr auto kFreshNodeAge = std::chrono::seconds(5);
constexpr auto kPermissionWait = std::chrono::milliseconds(2000);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// The change time moves on creation and on permission changes alike. It is wall-clock time, hence
// CLOCK_REALTIME. A missing node counts as not fresh, which ends the retries at once.
bool isFreshNode(const std::string& node) {
  struct stat st {};
  if (stat(node.c_str(), &st) != 0) return false;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_ctim.tv_sec <= kFreshNodeAge.count();
}

// Whether a character device is one of the kernel's hidraw nodes, as sysfs tells: no other
// device is opened, since opening some has effects of its own (a watchdog starts counting).
bool isHidrawDevice(const struct stat& st) {
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(st.st_rdev), minor(st.st_rdev));
  char target[256];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).ends_with("/hidraw");
}

// 0 when `node` opens for reading and writing and answers the report-descriptor size request
// that every hidraw node answers; otherwise the errno of what failed, ENOTTY for a node that is
// no HID interface. hidapi 0.13 must never see such a node: when that request fails it frees its
// device and then writes the error into it. A regular file is asked as well, since a file system
// in user space can serve a node as one.
int probeNode(const std::string& node) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) return errno;
  if (S_ISCHR(st.st_mode) ? !isHidrawDevice(st) : !S_ISREG(st.st_mode)) return ENOTTY;
  Descriptor fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int descriptorSize = 0;
  if (::ioctl(fd.get(), HIDIOCGRDESCSIZE, &descriptorSize) != 0) return ENOTTY;
  return 0;
}

bool isAccessRefusal(int error) {
  return error == EACCES || error == EPERM;
}

// probeNode, tried again while a fresh node refuses access.
int probeAllowingForLateAccess(const std::string& node) {
  const auto deadline = std::chrono::steady_clock::now() + kPermissionWait;
  for (;;) {
    const int problem = probeNode(node);
    if (problem == 0 || !isAccessRefusal(problem) || !isFreshNode(node) ||
        std::chrono::steady_clock::now() >= deadline)
      return problem;
    std::this_thread::sleep_for(kRetryPause);
  }
}

class HidrawBackend final : public HidBackend {
 public:
  HidrawBackend() { hid_init(); }
  ~HidrawBackend() override { hid_exit(); }

  std::vector<HidInterface> listInterfaces() override {
    std::vector<HidInterface> interfaces;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr) continue;
      interfaces.push_back(
          HidInterface{fromNativePath(linux_hid::interfacePath(d->path, d->vendor_id, d->product_id)),
                       d->vendor_id, d->product_id});
    }
    hid_free_enumeration(list);
    return interfaces;
  }

  std::unique_ptr<HidConnection> open(std::u16string_view path) override {
    const std::string node = linux_hid::nodeOf(toNativePath(path));
    if (node.empty()) return nullptr;
    if (probeAllowingForLateAccess(node) != 0) return nullptr;
    hid_device* device = hid_open_path(node.c_str());
    if (device == nullptr) return nullptr;
    return hidapi::connectionOf(device);
  }
};

HidBackend& systemBackend() {
  static HidrawBackend backend;
  return backend;
}

// Null stands for the system backend.
std::atomic<HidBackend*> installed{nullptr};

}  // namespace

std::optional<std::string> hidNodeProblem(std::u16string_view path) {
  const std::string node = linux_hid::nodeOf(toNativePath(path));
  if (node.empty()) return std::string("no device node named");
  const int problem = probeAllowingForLateAccess(node);
  if (problem == 0) return std::nullopt;
  if (problem == ENOTTY) return std::string("not a HID device node");
  return std::string(std::strerror(problem));
}

HidBackend& hidBackend() {
  HidBackend* b = installed.load();
  return b != nullptr ? *b : systemBackend();
}

// Returns the previous replacement, null if there was none; passing null brings the system backend
// back. The pointer is not owned, so the object must outlive its time here.
HidBackend* replaceHidBackend(HidBackend* backend) {
  return installed.exchange(backend);
}

}  // namespace kr::platform

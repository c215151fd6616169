// How a simulated disk device leaves and what the removable drives show of it: the AC690X
// download-mode frame, the maker's mode switch into HID mode, an eject, and the removable-drive
// backend that lists the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "disk_client.h"
#include "kr_settings.h"
#include "platform/hid.h"
#include "platform/removable.h"
#include "sim/disk_device.h"
#include "sim/hid_device.h"
#include "sim/removable_backend.h"

namespace {

using kr::sim::DiskDeparture;
using kr::sim::SimDiskDevice;
using kr::sim::SimRemovableBackend;
using kr::test::Bytes;
using kr::test::ChannelWriter;
using kr::test::rootOf;
using kr::test::writeWhole;
namespace fs = std::filesystem;

// Mounts simulated disk devices and checks when they leave and what the rest of the system then
// sees. A case builds a device from a vendor text, adds it to a SimRemovableBackend where listing
// or ejecting matters, mounts it, and acts on it through plain file calls or an eject. It then
// compares the recorded departure with the volume list, the HID list and the files under the root.
// The backends install themselves as the platform's current ones, so a backend must be alive while
// removableBackend() is asked about a device.
SimDiskDevice::Options withVendor(std::string vendor) {
  SimDiskDevice::Options o;
  o.vendorText = std::move(vendor);
  o.capacity = 1u << 20;
  return o;
}

const Bytes kDownloadBytes(kr::settings::kAc690xDownloadCmd.begin(), kr::settings::kAc690xDownloadCmd.end());
const std::string kTrigger = kr::settings::kModeSwitchTrigger;

// What the tool's wait for a leaving device looks at: still a removable disk with "set.dat".
bool stillThere(const SimDiskDevice& d, const fs::path& root) {
  // Both halves are needed: the backend has to list the root and the file has to be readable
  // through the mount.
  return kr::platform::removableBackend().isRemovableRoot(d.root()) && fs::exists(root / "set.dat");
}

TEST(DiskDownloadMode, Ac690xLeavesOnItsDownloadFrame) {
  Bytes wrong = kDownloadBytes;
  // One changed bit in the third byte keeps the length right, so the frame is refused for its
  // content.
  wrong[2] ^= 0x20;
  struct Case {
    const char* vendor;
    const Bytes& data;
    bool leaves;
  };
  // Vendor and bytes must both fit: the first row differs from the second in the bytes alone, and
  // from the last two in the vendor alone.
  const Case cases[] = {{"JL  DEVI", kDownloadBytes, true},
                        {"JL  DEVI", wrong, false},
                        {"BR25A101", kDownloadBytes, false},
                        {"WL82A101", kDownloadBytes, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + (c.data == kDownloadBytes ? "" : ", wrong bytes"));
    SimRemovableBackend backend;
    SimDiskDevice d(withVendor(c.vendor));
    backend.add(d);
    KR_MOUNT_OR_SKIP(d);
    const fs::path root = rootOf(d);
    {
      ChannelWriter channel(root);
      // send flushes each frame at once, so a refusal shows up in its result. The braces close the
      // channel before the device is looked at.
      EXPECT_EQ(channel.send(kr::sim::kDiskFrameDownloadMode, c.data), c.leaves);
    }
    // A refused frame is recorded too, with the same length of 5 and marked as not taken.
    const std::vector<kr::sim::SimDiskFrame> expected = {{kr::sim::kDiskFrameDownloadMode, 5, c.leaves}};
    EXPECT_EQ(d.frames(), expected);
    EXPECT_EQ(d.departure(), c.leaves ? DiskDeparture::downloadMode : DiskDeparture::none);
    EXPECT_EQ(stillThere(d, root), !c.leaves);
    EXPECT_EQ(backend.listVolumes().size(), c.leaves ? 0u : 1u);
    EXPECT_EQ(ChannelWriter(root).isOpen(), !c.leaves) << "no frame reaches a device that left";
  }
}

TEST(DiskDownloadMode, DeviceThatLeftComesBackWhenMountedAgain) {
  SimDiskDevice d(withVendor("JL  DEVI"));
  KR_MOUNT_OR_SKIP(d);
  // The writer is a temporary, so its file is closed again before the device is mounted a second
  // time.
  ASSERT_TRUE(ChannelWriter(rootOf(d)).send(kr::sim::kDiskFrameDownloadMode, kDownloadBytes));
  ASSERT_EQ(d.departure(), DiskDeparture::downloadMode);
  KR_MOUNT_OR_SKIP(d);
  EXPECT_TRUE(d.present());
  EXPECT_EQ(d.departure(), DiskDeparture::none);
  EXPECT_TRUE(fs::exists(rootOf(d) / "set.dat"));
}

bool hidListed(const kr::sim::SimHidDevice& hid) {
  const auto listed = kr::platform::hidBackend().listInterfaces();
  return std::any_of(listed.begin(), listed.end(),
                     [&](const kr::platform::HidInterface& i) { return i.path == hid.options().path; });
}

TEST(DiskModeSwitch, EjectThenTriggerFileBringsTheHidDevice) {
  struct Case {
    const char* what;
    bool eject;
    std::string text;
    bool switches;
  };
  // The text must match exactly: the second row has the right length but other letters, the third
  // only one line end too many. The last row has the right text but lacks the eject that must come
  // first.
  const Case cases[] = {{"eject, then the trigger", true, kTrigger, true},
                        {"eject, then another text", true, kTrigger.substr(1) + "x", false},
                        {"eject, then the trigger and more", true, kTrigger + "\n", false},
                        {"the trigger without an eject", false, kTrigger, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the device, which holds on to its address, and therefore destroyed after it.
    kr::sim::SimHidBackend hidBackend;
    SimRemovableBackend backend;
    SimDiskDevice d(withVendor("koraltg"), &hidBackend);
    backend.add(d);
    KR_MOUNT_OR_SKIP(d);
    ASSERT_NE(d.hidDevice(), nullptr);
    EXPECT_FALSE(hidListed(*d.hidDevice())) << "no HID device while in disk mode";
    const fs::path root = rootOf(d);
    if (c.eject) {
      EXPECT_TRUE(kr::platform::removableBackend().eject(d.root()));
    }
    EXPECT_TRUE(d.present()) << "the maker's device waits for 1.txt after the eject";
    ASSERT_TRUE(writeWhole(root / "1.txt", Bytes(c.text.begin(), c.text.end())));
    EXPECT_EQ(hidListed(*d.hidDevice()), c.switches);
    EXPECT_EQ(d.departure(), c.switches ? DiskDeparture::hidMode : DiskDeparture::none);
    EXPECT_EQ(backend.listVolumes().empty(), c.switches);
    // After the switch the file is gone along with the disk; otherwise it stays as an ordinary
    // file.
    EXPECT_EQ(fs::exists(root / "1.txt"), !c.switches);
    // writeWhole looks at the stream after closing it, so a root that can no longer be written to
    // gives false.
    EXPECT_EQ(writeWhole(root / "2.txt", Bytes{1}), !c.switches);
  }
}

TEST(DiskModeSwitch, DeviceWithoutAGivenBackendBringsItsOwn) {
  SimRemovableBackend backend;
  SimDiskDevice d(withVendor("KORALTG "));  // letter case and the field's padding do not matter
  backend.add(d);
  KR_MOUNT_OR_SKIP(d);
  ASSERT_EQ(d.chip(), kr::sim::DiskChip::maker);
  // The root is accepted with a closing slash as well.
  ASSERT_TRUE(backend.eject(d.root() + u"/"));
  ASSERT_TRUE(writeWhole(rootOf(d) / "1.txt", Bytes(kTrigger.begin(), kTrigger.end())));
  EXPECT_TRUE(hidListed(*d.hidDevice()));
  // Being listed is not enough; the path must also open through the current HID backend.
  EXPECT_NE(kr::platform::hidBackend().open(d.hidDevice()->options().path), nullptr);
}

TEST(DiskEject, FrameDeviceGoesLikeAnEjectedMedium) {
  SimRemovableBackend backend;
  SimDiskDevice d(withVendor("BR25A101"));
  backend.add(d);
  KR_MOUNT_OR_SKIP(d);
  const fs::path root = rootOf(d);
  // Unlike the maker's device, which stays present after an eject, this one is gone at once.
  EXPECT_TRUE(backend.eject(d.root()));
  EXPECT_EQ(d.ejectRequests(), 1);
  EXPECT_EQ(d.departure(), DiskDeparture::ejected);
  EXPECT_FALSE(fs::exists(root / "set.dat"));
  EXPECT_FALSE(backend.eject(d.root())) << "there is nothing left to eject";
  EXPECT_FALSE(writeWhole(root / "after.txt", Bytes{1}));
  // The refused write must not have left a file in the bare folder behind the mount.
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(SimRemovableBackend, ListsThePresentDevicesWithTheirRawVendorText) {
  SimRemovableBackend backend;
  // The vendor text has eleven characters and is expected back as its first eight, "BR25A101".
  SimDiskDevice first(withVendor("BR25A101xyz"));
  SimDiskDevice second(withVendor("koraltg"));
  SimDiskDevice unmounted(withVendor("JL  DEVI"));
  backend.add(first);
  backend.add(second);
  backend.add(unmounted);
  KR_MOUNT_OR_SKIP(first);
  KR_MOUNT_OR_SKIP(second);

  const auto volumes = backend.listVolumes();
  // The third device was added but never mounted, so it does not count. The others come in the
  // order they were added.
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].root, first.root());
  EXPECT_EQ(volumes[1].root, second.root());
  struct Case {
    std::u16string root;
    bool removable;
    std::optional<std::string> vendor;
  };
  // One closing slash of either kind is ignored, but a root with a further letter is another path,
  // and a lone "/" must not pass for a device.
  const Case cases[] = {{first.root(), true, "BR25A101"},
                        {first.root() + u"/", true, "BR25A101"},
                        {first.root() + u"\\", true, "BR25A101"},
                        {second.root(), true, "koraltg"},
                        {first.root() + u"x", false, std::nullopt},
                        {u"", false, std::nullopt},
                        {u"/", false, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.root).string());
    EXPECT_EQ(backend.isRemovableRoot(c.root), c.removable);
    EXPECT_EQ(backend.vendorText(c.root), c.vendor);
  }
  EXPECT_EQ(&kr::platform::removableBackend(), &backend) << "installed for its lifetime";
  // Taking a device out of the backend is enough to drop it from the list; it need not leave or be
  // unmounted.
  backend.remove(second);
  EXPECT_EQ(backend.listVolumes().size(), 1u);
}

TEST(SimRemovableBackend, PutsThePreviousBackendBack) {
  kr::platform::RemovableBackend& system = kr::platform::removableBackend();
  {
    SimRemovableBackend outer;
    {
      SimRemovableBackend inner;
      EXPECT_EQ(&kr::platform::removableBackend(), &inner);
    }
    EXPECT_EQ(&kr::platform::removableBackend(), &outer);
  }
  EXPECT_EQ(&kr::platform::removableBackend(), &system);
}

}  // namespace

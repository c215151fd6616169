// The program's device families as one registered list and the door they share: which family
// a volume belongs to (vendor texts and the AIT marker file, over real folders standing as
// volumes), the scan over the removable volumes with the switch of the maker's disk-mode device,
// and what a registered family gets through the list: start-up and shut-down housekeeping, the
// volumes, the devices outside volumes.
#include "ui/device_families.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/disk_scan.h"
#include "device/family_list.h"
#include "device/machine.h"
#include "kr_settings.h"
#include "loopback_server.h"
#include "platform/path.h"
#include "platform/removable.h"
#include "sim/hid_device.h"
#include "stand_in_family.h"
#include "ui/updater.h"

namespace {

using kr::test::StandInFamily;
using kr::test::TempDir;

// Real folders standing as removable volumes, each with the vendor text its disk reports.
class FolderVolumes final : public kr::platform::RemovableBackend {
 public:
  FolderVolumes() : previous_(kr::platform::replaceRemovableBackend(this)) {}
  ~FolderVolumes() override { kr::platform::replaceRemovableBackend(previous_); }

  std::u16string add(const TempDir& folder, std::string vendor) {
    const std::u16string root = kr::platform::fromNativePath(folder.path().string());
    vendors_[root] = std::move(vendor);
    return root;
  }
  std::vector<kr::platform::RemovableVolume> listVolumes() override {
    std::vector<kr::platform::RemovableVolume> volumes;
    for (const auto& [root, vendor] : vendors_) volumes.push_back({root});
    return volumes;
  }
  bool isRemovableRoot(std::u16string_view root) override {
    return vendors_.count(std::u16string(root)) != 0;
  }
  std::optional<std::string> vendorText(std::u16string_view root) override {
    const auto found = vendors_.find(std::u16string(root));
    return found != vendors_.end() ? std::optional(found->second) : std::nullopt;
  }
  bool eject(std::u16string_view root) override {
    ejected.emplace_back(root);
    return true;
  }
  std::vector<std::u16string> ejected;

 private:
  std::map<std::u16string, std::string> vendors_;
  kr::platform::RemovableBackend* previous_;
};

std::u16string rootOf(const TempDir& d) {
  return kr::platform::fromNativePath(d.path().string());
}

TEST(DeviceFamilies, EveryKindOnceInTheOrderOfRecognition) {
  std::vector<int> kinds;
  std::vector<std::string> names;
  for (const DeviceFamily* family : kr::ui::deviceFamilies()) {
    kinds.push_back(family->kind);
    names.emplace_back(family->name);
  }
  EXPECT_EQ(kinds, (std::vector<int>{KR_MACHINE_KIND_HID, KR_MACHINE_KIND_DISK, KR_MACHINE_KIND_AIT}));
  EXPECT_EQ(names, (std::vector<std::string>{"hid", "disk", "ait"}));
}

TEST(DeviceFamilies, VendorTextsAndTheAitMarkerGiveTheFamilyAndTheKind) {
  TempDir plain;
  TempDir ait;
  kr::test::writeFile(ait / "info.bin", std::string("\x78\x56\x34\x12rest", 8));
  TempDir shortMarker;
  kr::test::writeFile(shortMarker / "info.bin", std::string("\x78\x56\x34", 3));
  TempDir otherMarker;
  kr::test::writeFile(otherMarker / "info.bin", std::string("\x79\x56\x34\x12", 4));
  constexpr int kNone = -1;
  const struct {
    const char* vendor;
    const TempDir* folder;
    int diskKind;
    int familyKind;
    VolumeUse use;
  } cases[] = {
      {"koraltg", &plain, KR_DISK_KIND_HID_MODE, KR_MACHINE_KIND_HID, VolumeUse::kAwaitHid},
      {"KoralTG", &plain, KR_DISK_KIND_HID_MODE, KR_MACHINE_KIND_HID, VolumeUse::kAwaitHid},
      {"koraltg1", &plain, KR_DISK_KIND_NONE, kNone, VolumeUse::kConnect},
      {"JL  DEVI", &plain, KR_DISK_KIND_JIELI, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"jl  devi", &plain, KR_DISK_KIND_JIELI, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"xqarnx", &plain, KR_DISK_KIND_JIELI, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"JL DEVI", &plain, KR_DISK_KIND_NONE, kNone, VolumeUse::kConnect},
      {"br25XY37", &plain, KR_DISK_KIND_BR25, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"WL82abcd", &plain, KR_DISK_KIND_WL82, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"WL8", &plain, KR_DISK_KIND_NONE, kNone, VolumeUse::kConnect},
      {"", &ait, KR_DISK_KIND_AIT, KR_MACHINE_KIND_AIT, VolumeUse::kConnect},
      {"BR25", &ait, KR_DISK_KIND_BR25, KR_MACHINE_KIND_DISK, VolumeUse::kConnect},
      {"koraltg", &ait, KR_DISK_KIND_HID_MODE, KR_MACHINE_KIND_HID, VolumeUse::kAwaitHid},
      {"", &shortMarker, KR_DISK_KIND_NONE, kNone, VolumeUse::kConnect},
      {"", &otherMarker, KR_DISK_KIND_NONE, kNone, VolumeUse::kConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    const std::u16string root = rootOf(*c.folder);
    const VolumeRecognition found =
        KR_Families_recogniseVolume(kr::ui::deviceFamilies(), c.vendor, root.c_str(), 0);
    EXPECT_EQ(KR_Disk_kindOf(kr::ui::deviceFamilies(), c.vendor, root.c_str()), c.diskKind);
    if (c.familyKind == kNone) {
      EXPECT_EQ(found.family, nullptr);
      continue;
    }
    ASSERT_NE(found.family, nullptr);
    EXPECT_EQ(found.family->kind, c.familyKind);
    EXPECT_EQ(found.match.diskKind, c.diskKind);
    EXPECT_EQ(found.match.use, c.use);
  }
}

TEST(DeviceFamilies, TheScanReportsRecognisedVolumesAndSwitchesTheDiskModeDevice) {
  TempDir br25;
  TempDir other;
  TempDir modeDevice;
  FolderVolumes volumes;
  const std::u16string br25Root = volumes.add(br25, "4252323541313031");  // "BR25A101" in hex
  volumes.add(other, "SanDisk ");
  const std::u16string modeRoot = volumes.add(modeDevice, "koraltg ");
  std::vector<FoundVolume> found;
  const auto record = [](void* user, const FoundVolume& volume) {
    static_cast<std::vector<FoundVolume>*>(user)->push_back(volume);
  };
  EXPECT_EQ(KR_Disk_scan(kr::ui::deviceFamilies(), record, &found), 2);
  ASSERT_EQ(found.size(), 2u);
  std::map<int, FoundVolume> byKind;
  for (const FoundVolume& f : found) byKind.emplace(f.match.diskKind, f);
  const FoundVolume& jieli = byKind.at(KR_DISK_KIND_BR25);
  EXPECT_EQ(jieli.root, br25Root);
  EXPECT_EQ(jieli.vendor, u"BR25A101");
  EXPECT_EQ(jieli.family->kind, KR_MACHINE_KIND_DISK);
  EXPECT_EQ(jieli.match.use, VolumeUse::kConnect);
  const FoundVolume& switched = byKind.at(KR_DISK_KIND_HID_MODE);
  EXPECT_EQ(switched.root, modeRoot);
  EXPECT_EQ(switched.match.use, VolumeUse::kAwaitHid);
  // The disk-mode device was ejected and got the trigger text, the others nothing.
  EXPECT_EQ(volumes.ejected, std::vector<std::u16string>{modeRoot});
  EXPECT_EQ(kr::test::readFile(modeDevice / "1.txt"), kr::settings::kModeSwitchTrigger);
  EXPECT_FALSE(std::filesystem::exists(br25 / "1.txt"));

  // Classifying the same roots has no side effects; a root that is no removable volume is none.
  EXPECT_EQ(KR_Disk_classify(kr::ui::deviceFamilies(), br25Root.c_str()).match.diskKind, KR_DISK_KIND_BR25);
  EXPECT_EQ(KR_Disk_classify(kr::ui::deviceFamilies(), modeRoot.c_str()).match.diskKind,
            KR_DISK_KIND_HID_MODE);
  EXPECT_EQ(volumes.ejected.size(), 1u);
  TempDir notAVolume;
  kr::test::writeFile(notAVolume / "info.bin", std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(KR_Disk_classify(kr::ui::deviceFamilies(), rootOf(notAVolume).c_str()).family, nullptr);
  EXPECT_EQ(KR_Disk_classify(kr::ui::deviceFamilies(), nullptr).family, nullptr);
}

// A family that only reports a working folder, to stand behind the stand-in in a list.
DeviceFamily reportingFamily() {
  DeviceFamily f{};
  f.kind = KR_MACHINE_KIND_AIT;
  f.startUp = [](FamilyStartUp* out) { out->workingFolder = u"/tmp/second/"; };
  return f;
}

TEST(FamilyList, ARegisteredFamilyGetsTheStartUpAndShutDownCalls) {
  StandInFamily::reset(KR_MACHINE_KIND_DISK);
  const DeviceFamily standIn = StandInFamily::family();
  const DeviceFamily second = reportingFamily();
  const DeviceFamily* const families[] = {&standIn, &second};

  // A family that makes no working folder leaves the choice to the next one.
  EXPECT_EQ(KR_Families_startUp(families), u"/tmp/second/");
  EXPECT_EQ(StandInFamily::startUps, 1);
  StandInFamily::workingFolder = u"/tmp/first/";
  EXPECT_EQ(KR_Families_startUp(families), u"/tmp/first/");
  EXPECT_EQ(StandInFamily::startUps, 2);

  KR_Families_shutDown(families, 0);
  KR_Families_shutDown(families, 1);
  EXPECT_EQ(StandInFamily::shutDowns, (std::vector<int>{0, 1}));
}

TEST(FamilyList, AVolumeGoesToTheFirstFamilyThatRecognisesItAndOnlyTheScanClaimsIt) {
  TempDir card;
  kr::test::writeFile(card / "info.bin", std::string("\x78\x56\x34\x12", 4));
  FolderVolumes volumes;
  const std::u16string root = volumes.add(card, "STANDIN");
  StandInFamily::reset(KR_MACHINE_KIND_DISK);
  StandInFamily::claimedVendor = "STANDIN";
  StandInFamily::diskKind = KR_DISK_KIND_JIELI;
  const DeviceFamily standIn = StandInFamily::family();

  // Behind the program's families the AIT marker wins; in front of them the stand-in does.
  std::vector<const DeviceFamily*> behind(kr::ui::deviceFamilies().begin(), kr::ui::deviceFamilies().end());
  behind.push_back(&standIn);
  EXPECT_EQ(KR_Disk_classify(behind, root.c_str()).family->kind, KR_MACHINE_KIND_AIT);
  std::vector<const DeviceFamily*> inFront = {&standIn};
  inFront.insert(inFront.end(), kr::ui::deviceFamilies().begin(), kr::ui::deviceFamilies().end());
  const VolumeRecognition looked = KR_Disk_classify(inFront, root.c_str());
  EXPECT_EQ(looked.family, &standIn);
  EXPECT_EQ(looked.match.diskKind, KR_DISK_KIND_JIELI);

  std::vector<const DeviceFamily*> reported;
  const auto record = [](void* user, const FoundVolume& volume) {
    static_cast<std::vector<const DeviceFamily*>*>(user)->push_back(volume.family);
  };
  EXPECT_EQ(KR_Disk_scan(inFront, record, &reported), 1);
  EXPECT_EQ(reported, std::vector<const DeviceFamily*>{&standIn});
  EXPECT_EQ(StandInFamily::claims, (std::vector<int>{0, 1})) << "the look without a claim, then the scan's";
}

TEST(FamilyList, DevicesOutsideVolumesAreFoundAndNamedThroughTheFamilies) {
  kr::sim::SimHidDevice mouse([] {
    kr::sim::SimHidDevice::Options o;
    o.path = u"sim:hid#vid_046d&pid_c52b#0";
    return o;
  }());
  kr::sim::SimHidDevice device;
  kr::sim::SimHidBackend backend;
  backend.add(mouse);
  backend.add(device);
  kr::ui::Updater updater;
  ASSERT_TRUE(updater.valid());
  EXPECT_TRUE(KR_Families_ownInterface(kr::ui::deviceFamilies(), 0x0416, 0xB500));
  EXPECT_FALSE(KR_Families_ownInterface(kr::ui::deviceFamilies(), 0x046D, 0xC52B));

  // The first device of a family that looks outside the volumes; the mouse is passed by.
  ASSERT_TRUE(updater.connectFirst());
  EXPECT_EQ(updater.machine()->kind, KR_MACHINE_KIND_HID);
  EXPECT_EQ(std::u16string(KR_Machine_describe(updater.machine()).location), device.options().path);
  EXPECT_TRUE(mouse.commands().empty());

  // A path the user names goes to the family that takes named devices.
  KR_Machine_freeSession(updater.machine());
  EXPECT_FALSE(updater.connectNamed(u"sim:hid#vid_0416&pid_b500#9"));
  ASSERT_TRUE(updater.connectNamed(device.options().path.c_str()));
  EXPECT_EQ(std::string(KR_Machine_describe(updater.machine()).familyName), "hid");
}

}  // namespace

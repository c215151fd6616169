// The other disk devices through the front object: the maker's disk-mode device, which the scan
// switches into a HID device, and a file device on a real exFAT volume updated by the "更新"
// button's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "device/hid/map.h"
#include "device_event.h"
#include "disk/session.h"
#include "loop_volume.h"
#include "platform/hid.h"
#include "platform/path.h"
#include "platform/removable.h"
#include "tests/support/disk_run_fixture.h"
#include "wait_until.h"

namespace {

using kr::sim::SimDiskDevice;
using kr::test::Bytes;
using kr::test::bytesOf;
using kr::test::DiskRunFixture;
using kr::test::ExpectedPlan;
using kr::test::readWhole;
namespace fs = std::filesystem;

const std::u16string kTitleBase = u"Veltrix";

bool hidListed(const kr::sim::SimHidDevice& hid) {
  const auto listed = kr::platform::hidBackend().listInterfaces();
  return std::any_of(listed.begin(), listed.end(),
                     [&](const kr::platform::HidInterface& i) { return i.path == hid.options().path; });
}

class MakersDiskModeDevice : public DiskRunFixture {
 protected:
  // Setting `hid` gives the simulated disk a HID device to turn into. The result is null when the
  // disk cannot be mounted, so each test checks it and skips with `whyNot_` before using it.
  SimDiskDevice* plugInMaker() {
    SimDiskDevice::Options o;
    o.vendorText = "koraltg";
    o.hid = kr::test::deviceOptions();
    return plugIn(o);
  }
};

TEST_F(MakersDiskModeDevice, ScanSwitchesItAndItsHidArrivalConnectsIt) {
  SimDiskDevice* maker = plugInMaker();
  if (maker == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  EXPECT_EQ(maker->ejectRequests(), 1);
  EXPECT_EQ(maker->departure(), kr::sim::DiskDeparture::hidMode) << "the eject and 1.txt switched it";
  EXPECT_EQ(view_.title(), kTitleBase + kr::ui::kConnectingTitle);
  EXPECT_TRUE(updater_.connectPending());
  EXPECT_FALSE(updater_.connected());
  kr::sim::SimHidDevice* hid = maker->hidDevice();
  ASSERT_NE(hid, nullptr);
  EXPECT_TRUE(hidListed(*hid));
  EXPECT_TRUE(removable_.listVolumes().empty()) << "its disk went away";

  updater_.onDeviceChange(kr::test::hidEvent(true, *hid));
  ASSERT_TRUE(updater_.connected());
  EXPECT_EQ(machine_->kind, KR_MACHINE_KIND_HID);
  EXPECT_FALSE(updater_.connectPending()) << "the arrival ended the wait";
  EXPECT_NE(view_.title().find(kr::ui::kConnectedTitle), std::u16string::npos);
  // It came back blank and took this edition's name.
  const std::size_t length = std::strlen(kr::settings::kClientName);
  EXPECT_EQ(
      std::string(hid->flash().begin() + KR_HID_FIRST_MAP.clientId,
                  hid->flash().begin() + KR_HID_FIRST_MAP.clientId + static_cast<std::ptrdiff_t>(length)),
      kr::settings::kClientName);
}

TEST_F(MakersDiskModeDevice, WithoutTheArrivalTheWaitEndsInARefresh) {
  SimDiskDevice* maker = plugInMaker();
  if (maker == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connectPending());
  ASSERT_TRUE(kr::test::waitUntil([this] { return !updater_.connectPending(); }));
  const auto calls = view_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "post"), calls.end()) << "the refresh went to the window";
  EXPECT_EQ(view_.title(), kTitleBase + kr::ui::kNotConnectedTitle);
  EXPECT_FALSE(updater_.connected());

  // A later arrival still connects it.
  ASSERT_NE(maker->hidDevice(), nullptr);
  updater_.onDeviceChange(kr::test::hidEvent(true, *maker->hidDevice()));
  EXPECT_TRUE(updater_.connected());
  EXPECT_EQ(machine_->kind, KR_MACHINE_KIND_HID);
}

// The one removable volume of a test: the root of a mounted file system, whose disk reports the
// given vendor text. Installed for its lifetime.
class MountedRootVolume final : public kr::platform::RemovableBackend {
 public:
  // Members are initialised in the order they are declared, so `root_` and `vendor_` are already
  // filled when the last initialiser installs this object as the backend. Keep `previous_`
  // declared last.
  MountedRootVolume(std::u16string root, std::string vendor)
      : root_(std::move(root)),
        vendor_(std::move(vendor)),
        previous_(kr::platform::replaceRemovableBackend(this)) {}
  // Puts back the backend that was there before, here the fixture's own list. Nested replacements
  // must therefore end in reverse order, which local objects do by themselves.
  ~MountedRootVolume() override { kr::platform::replaceRemovableBackend(previous_); }
  // The installed backend is this object's address, and a copy's destructor would restore the
  // previous backend a second time.
  MountedRootVolume(const MountedRootVolume&) = delete;
  MountedRootVolume& operator=(const MountedRootVolume&) = delete;

  std::vector<kr::platform::RemovableVolume> listVolumes() override { return {{root_}}; }
  bool isRemovableRoot(std::u16string_view root) override { return isOurs(root); }
  std::optional<std::string> vendorText(std::u16string_view root) override {
    return isOurs(root) ? std::optional<std::string>(vendor_) : std::nullopt;
  }
  // A file device is never ejected by the tool.
  bool eject(std::u16string_view) override { return false; }

 private:
  // Trailing separators of the argument are dropped before comparing, so "/mnt/d/" matches a
  // stored "/mnt/d". The size check keeps a lone "/" from becoming empty. `root_` itself is not
  // trimmed, so it must be given without a trailing separator.
  bool isOurs(std::u16string_view root) const {
    while (root.size() > 1 && kr::platform::isPathSeparator(root.back())) root.remove_suffix(1);
    return root == root_;
  }

  std::u16string root_;
  std::string vendor_;
  kr::platform::RemovableBackend* previous_;
};

// A settings block whose checksum and magic are right, naming the model in its first word.
Bytes checkedSettings(std::uint32_t modelCode) {
  Bytes block(KR_SETTINGS_BLOCK_SIZE, 0);
  // The first four bytes of the block are kept for the checksum word; the data it covers starts
  // after them.
  std::uint8_t* data = block.data() + 4;
  kr::storeLe32(data, modelCode);
  kr::storeLe32(data + 4, 77);
  // The magic takes data bytes 261 to 264, the last four of the 265 that are summed. All data must
  // be in place before the sum is taken, or the block would not check out.
  kr::storeLe32(data + 261, KR_RECORD_MAGIC);
  kr::storeLe32(block.data(), KR_Mem_byteSum(data, 265));
  return block;
}

// A data file of a file device: its version word first.
Bytes dataFile(std::uint32_t version, std::size_t size) {
  // The low byte of the version varies the filling, so files of different versions differ beyond
  // their first word: 1001 gives 233 and 1002 gives 234. `size` must be at least 4 to hold the
  // version word.
  Bytes b = kr::test::pattern(size, static_cast<std::uint8_t>(version));
  kr::storeLe32(b.data(), version);
  return b;
}

// Built from the iterator range, so zero bytes inside the data are kept.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Lists one level only, folders included by their own name. The set makes the comparison
// independent of the order in which the directory is read.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class FileDeviceUpdate : public DiskRunFixture {};

TEST_F(FileDeviceUpdate, RootHoldsTheNewFilesKeepsTheOthersAndOpensAgain) {
  kr::test::LoopVolume volume(files_, "disk");
  if (!volume.ready()) GTEST_SKIP() << volume.skipReason();
  const fs::path root = volume.root();
  const std::uint32_t model = kr::package::modelCodeWord("CJL9");
  const Bytes display = dataFile(1001, 600);
  kr::test::writeTree(root / "upbuf.dat", std::string(5, '\xFF'));
  kr::test::writeTree(root / "set.dat", text(checkedSettings(model)));
  kr::test::writeTree(root / "oled.dat", text(display));
  kr::test::writeTree(root / "voice.dat", text(dataFile(1002, 700)));
  kr::test::writeTree(root / "radar.dat", text(dataFile(1003, 800)));
  kr::test::writeTree(root / "data.dat", text(dataFile(1004, 900)));
  kr::test::writeTree(root / "notes.txt", "left by the user");
  kr::test::writeTree(root / "DCIM" / "100" / "pic.jpg", "picture");

  // The entry agrees with what the device tells, so no program is needed, and names no display.
  kr::test::SampleOptions options;
  options.model = "CJL9";
  options.layoutKind = 2;
  options.editEntry = [](ProgramEntry& e) {
    e.displayType = 0;
    e.modelVariant = 0;
    e.modelNumber = 0;
    e.alternateVoice = e.voiceSetC = e.readyCameraData = e.plainCameraData = 0;
    e.voiceTableForm = e.regionFlagOff = e.namedVoice = e.noVoice = 0;
  };
  const std::u16string path = writePackage(kr::test::diskPackage(options));

  // Installed over the fixture's simulated drive list and before the scan, so the mounted volume
  // is the one drive the scan can find. Declared after `volume`, it is also removed before the
  // volume goes.
  MountedRootVolume drive(root.u16string(), "JL  DEVI");
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ASSERT_EQ(machine_->kind, KR_MACHINE_KIND_DISK);
  // A frame device in `kFrameChips` reports this same vendor text, so the text alone does not
  // decide the mode.
  EXPECT_EQ(static_cast<const MachineDisk*>(machine_->session)->frameMode, 0);
  EXPECT_EQ(machine_->mainSetting.modelCode, model);
  ExpectedPlan expected;
  // Planned before the run, while the device still holds its old files. A fatal assertion inside
  // the helper only leaves the helper, so this wrapper is what stops the test.
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  ASSERT_EQ(expected.result, 0);
  const UpdatePlan& plan = expected.plan;
  EXPECT_EQ(plan.writeProgram, KR_PLAN_PROGRAM_NEVER);
  // With no display block in the plan, `oled.dat` must come through the run unchanged.
  EXPECT_EQ(plan.display.size, 0u);

  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);

  // The exact listing also shows what is gone: `notes.txt` and the `DCIM` tree do not survive the
  // run, while `upbuf.dat` and `oled.dat` do.
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"Veltrix.exe", "data.dat", "oled.dat", "radar.dat",
                                                  "set.dat", "upbuf.dat", "voice.dat"}));
  EXPECT_EQ(readWhole(root / "upbuf.dat"), std::string(5, '\xFF'));
  // No settings work file was waiting in the temporary folder: a blank one was made and placed.
  EXPECT_EQ(readWhole(root / "set.dat"), std::string(KR_SETTINGS_BLOCK_SIZE, '\xFF'));
  EXPECT_EQ(readWhole(temp_.file("set.dat")), std::string(KR_SETTINGS_BLOCK_SIZE, '\xFF'));
  EXPECT_EQ(bytesOf(readWhole(root / "oled.dat")), display) << "not rewritten, so kept";
  // Pairs each file with the plan's block it must come from. `set.dat` and `oled.dat` are absent
  // because no block of the plan supplies them.
  const struct {
    const char* name;
    const DataBlob& block;
  } written[] = {{"Veltrix.exe", plan.tool},
                 {"voice.dat", plan.voice},
                 {"radar.dat", plan.radarMute},
                 {"data.dat", plan.gps}};
  for (const auto& w : written) {
    SCOPED_TRACE(w.name);
    // An empty block would mean the run had nothing to write there, and the comparison would say
    // nothing about the update.
    ASSERT_NE(w.block.size, 0u);
    // The package may hold a block scrambled, but the file must hold it plain, so the expected
    // bytes are descrambled first.
    EXPECT_EQ(bytesOf(readWhole(root / w.name)), kr::test::plainBytes(w.block));
  }

  // Opened again, the device tells the versions and sizes of the new files.
  ASSERT_TRUE(reconnect());
  const MainSetting& now = machine_->mainSetting;
  EXPECT_EQ(now.voiceVersion, plan.newSetting.voiceVersion);
  EXPECT_EQ(now.radarVersion, plan.newSetting.radarVersion);
  EXPECT_EQ(now.gpsVersion, plan.newSetting.gpsVersion);
  // The display values come from the old file, 1001 in its first word and 600 bytes long, since
  // the run did not replace it.
  EXPECT_EQ(now.displayVersion, 1001u);
  EXPECT_EQ(now.voiceSize, plan.voice.size);
  EXPECT_EQ(now.radarSize, plan.radarMute.size);
  EXPECT_EQ(now.gpsSize, plan.gps.size);
  EXPECT_EQ(now.displaySize, display.size());
}

}  // namespace

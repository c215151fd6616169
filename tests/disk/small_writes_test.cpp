// The writes outside an update run: main setting, client-name stamp and settings, on frame and
// file devices; and the presence check.
#include "disk/small_writes.h"

#include <gtest/gtest.h>

#include "device/disk_scan.h"
#include "disk_fixture.h"
#include "kr_settings.h"
#include "platform/removable.h"
#include "scratch_dir.h"
#include "ui/updater.h"

namespace {

using namespace kr::test;

// The tests share a connected frame device. Members are destroyed in reverse order, so the device
// goes first, while the scratch folder and the temp folder it worked with still exist.
class SmallWrites : public testing::Test {
 protected:
  void SetUp() override {
    // The files have to be there before the connect, which reads them and fails without them.
    writeFrameDevice(root_.path(), frameRecord(), "", checkedSettings(1, 2, 3));
    ASSERT_TRUE(device_.connect(root_.path()));
  }
  Machine* machine() { return device_.machine(); }

  ScratchDir root_;
  OwnTempFolder temp_;
  DiskMachine device_;
};

TEST_F(SmallWrites, MainSettingGoesToTheCurrentSectorAndIntoMainDat) {
  // A changed copy, so the sector written can be traced to the argument and not to the machine's
  // own record.
  MainSetting changed = machine()->mainSetting;
  changed.gpsVersion = 123;
  const ModemSetting modem = modemRecord();
  ASSERT_EQ(KR_MachineDisk_writeMainSetting(device_.session(), &changed, &modem), 1);
  // The frames sent to the device land in temp.bin on its root; decoding them gives back the flash
  // address and the bytes of the write.
  const std::vector<ReadRegion> regions = regionsOf(framesOf(bytesOfFile(root_.file("temp.bin"))));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].address, frameRecord().mainSettingAddress);
  const Bytes sector = mainSector(changed, &modem);
  EXPECT_EQ(regions[0].data, sector) << "record, modem record and the auxiliary area as read";
  EXPECT_EQ(bytesOfFile(root_.file("main.dat")), sector);

  // With the file gone the write still has to succeed through the frames, and it must not create
  // main.dat.
  fs::remove(root_.file("main.dat"));
  ASSERT_EQ(KR_Machine_writeMainSetting(machine(), nullptr), 1);
  EXPECT_FALSE(fs::exists(root_.file("main.dat"))) << "only an existing main.dat is rewritten";
  const std::vector<ReadRegion> again = regionsOf(framesOf(bytesOfFile(root_.file("temp.bin"))));
  ASSERT_EQ(again.size(), 1u);
  // Bytes 256 to 511 of the sector are the modem record's part, and 0xFF is the value of erased
  // flash.
  EXPECT_TRUE(std::all_of(again[0].data.begin() + 256, again[0].data.begin() + 512, [](std::uint8_t b) {
    return b == 0xFF;
  })) << "no modem record given: its part stays blank";
}

TEST_F(SmallWrites, StampFillsAreaOneAndKeepsAreaTwoThenFinishes) {
  // The recorder has to be ready before the stamp starts, because the test looks at the whole
  // sequence of frames and not just at what temp.bin holds at the end.
  FrameRecorder recorder(root_.path());
  ASSERT_TRUE(recorder.ready());
  ASSERT_EQ(KR_Machine_stampClientName(machine()), 1);
  const std::vector<ReadFrame> frames = framesOf(recorder.stop());
  std::size_t next = 0;
  // regionAt moves next past the frames of the region it reads, so next + 1 == frames.size() below
  // means that exactly one frame follows the stamp.
  const auto region = regionAt(frames, next);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->address, frameRecord().clientIdAddress);
  const std::string name = kr::settings::kClientName;
  Bytes expected(KR_SECTOR_SIZE, 0);
  // Area one is filled with 0xFF before the name is copied over it, so the bytes after the name
  // stay 0xFF. Area two has to keep the fixture's 0x3C, and the rest of the sector is 0.
  std::fill_n(expected.begin(), KR_CLIENT_AREA_SIZE, 0xFF);
  std::copy(name.begin(), name.end(), expected.begin());
  std::fill_n(expected.begin() + KR_CLIENT_AREA_SIZE, KR_CLIENT_AREA_SIZE, 0x3C);
  EXPECT_EQ(region->data, expected);
  ASSERT_EQ(next + 1, frames.size());
  EXPECT_EQ(frames[next].command, DISK_CMD_FINISH) << "the finish follows the stamp";
}

TEST_F(SmallWrites, SettingsGetTheirChecksumAndGoToFileAndSector) {
  Bytes block(KR_SETTINGS_BLOCK_SIZE, 0);
  // Starts at 4 because the first four bytes are the place of the checksum and are left 0 in the
  // input. The pattern wraps at 256 and differs from the settings the fixture wrote.
  for (std::size_t i = 4; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(KR_Machine_writeSettings(machine(), block.data()), 1);
  Bytes expected = block;
  // The sum covers 265 bytes from offset 4, not the whole block. The three checks below then want
  // the same bytes in the machine's copy, in set.dat and in the flash sector.
  kr::storeLe32(expected.data(), KR_Mem_byteSum(block.data() + 4, 265));
  EXPECT_EQ(Bytes(machine()->settingsBlock, machine()->settingsBlock + KR_SETTINGS_BLOCK_SIZE), expected);
  EXPECT_EQ(bytesOfFile(root_.file("set.dat")), expected);
  const std::vector<ReadRegion> regions = regionsOf(framesOf(bytesOfFile(root_.file("temp.bin"))));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].address, frameRecord().settingsAddress);
  EXPECT_EQ(regions[0].data, expected);

  // Changed in the machine's record alone; the write has to look at this size and refuse before it
  // takes the sector for a 4096-byte one.
  machine()->mainSetting.settingsSize = 0x2000;
  EXPECT_EQ(KR_Machine_writeSettings(machine(), block.data()), 0) << "only a 4096-byte settings sector";
}

TEST(FileDeviceSmallWrites, MainSettingAndStampAreRefusedSettingsGoIntoSetDat) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFileDevice(root.path());
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  // A file device has no sectors to write to: both calls have to fail, and neither may leave a
  // frame file or a main.dat on the root.
  EXPECT_EQ(KR_Machine_writeMainSetting(device.machine(), nullptr), 0);
  EXPECT_EQ(KR_Machine_stampClientName(device.machine()), 0);
  EXPECT_FALSE(fs::exists(root.file("temp.bin")));
  EXPECT_FALSE(fs::exists(root.file("main.dat")));

  // A work file of an earlier run must not stand in for the block given.
  writeTree(temp.file("set.dat"), "old work file");
  Bytes edited(KR_SETTINGS_BLOCK_SIZE, 0);
  // A pattern unlike both the settings on the device and the old work file, so the comparison
  // shows which source was written.
  for (std::size_t i = 4; i < edited.size(); ++i) edited[i] = static_cast<std::uint8_t>(i * 3);
  ASSERT_EQ(KR_Machine_writeSettings(device.machine(), edited.data()), 1);
  Bytes expected = edited;
  kr::storeLe32(expected.data(), KR_Mem_byteSum(edited.data() + 4, 265));
  EXPECT_EQ(bytesOfFile(root.file("set.dat")), expected) << "the edited block with its checksum";
  EXPECT_EQ(Bytes(device.machine()->settingsBlock, device.machine()->settingsBlock + KR_SETTINGS_BLOCK_SIZE),
            expected);
  // The write leaves a file of the same name in the temp folder untouched.
  EXPECT_EQ(readWhole(temp.file("set.dat")), "old work file");

  fs::remove(root.file("set.dat"));
  // A folder in the place of the file makes opening it for writing fail, whatever rights the test
  // runs with.
  fs::create_directory(root.file("set.dat"));
  EXPECT_EQ(KR_Machine_writeSettings(device.machine(), edited.data()), 0)
      << "a set.dat that cannot be written";
}

// The front object's accept test stamps a blank frame device, refuses one that cannot be stamped
// and one of another edition.
TEST(DiskAccept, BlankFrameDeviceIsStampedOthersAreTested) {
  struct Case {
    const char* what;
    std::string clientName;
    bool validRecord;
    bool connected;
    // Whether frames were sent: connecting alone writes no temp.bin, so the file appears just when
    // the stamp was written.
    bool stamped;
  };
  const Case cases[] = {
      {"blank", "", true, true, true},
      {"this edition", kr::settings::kClientName, true, true, false},
      {"another edition", "Elsewhere", true, false, false},
      {"blank without a record", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    writeFrameDevice(root.path(), frameRecord(), c.clientName);
    // The stamp goes to the clientIdAddress of the record. Without a valid record a blank device
    // cannot be stamped, and so it is refused.
    if (!c.validRecord) writeTree(root.file("main.dat"), std::string(KR_SECTOR_SIZE, '\0'));
    kr::ui::Updater updater;
    const std::u16string wide = root.path().u16string();
    EXPECT_EQ(KR_Machine_connect(updater.machine(), KR_MACHINE_KIND_DISK, nullptr, wide.c_str(), u"BR25XY37"),
              c.connected ? 1 : 0);
    EXPECT_EQ(fs::exists(root.file("temp.bin")), c.stamped);
  }
}

// The removable drives as the system would list them: one JieLi disk mounted at a folder.
class OneDiskBackend : public kr::platform::RemovableBackend {
 public:
  explicit OneDiskBackend(std::u16string root) : root_(std::move(root)) {}
  std::vector<kr::platform::RemovableVolume> listVolumes() override { return {{root_}}; }
  // Takes the root with and without its separator, since a session's folder ends in one while the
  // root given here does not. Clearing plugged makes it fail, as if the disk had been pulled.
  bool isRemovableRoot(std::u16string_view root) override {
    return plugged && (root == root_ || root == root_ + u"/");
  }
  // Gives the same text for whatever root is asked about; it matches the text the test connects
  // with.
  std::optional<std::string> vendorText(std::u16string_view) override { return std::string("WL82AB12"); }
  bool eject(std::u16string_view) override { return false; }
  bool plugged = true;

 private:
  std::u16string root_;
};

TEST(DiskPresence, PresentWhileTheDiskAndItsSettingsAreThere) {
  ScratchDir root;
  writeFrameDevice(root.path(), frameRecord());
  OneDiskBackend backend(root.path().u16string());
  // Swapped in before the device connects, and the former backend is kept so that it can be put
  // back.
  kr::platform::RemovableBackend* before = kr::platform::replaceRemovableBackend(&backend);
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path(), u"WL82AB12"));
  EXPECT_EQ(KR_Machine_checkPresence(device.machine()), 1);
  fs::remove(root.file("set.dat"));
  EXPECT_EQ(KR_Machine_checkPresence(device.machine()), 0) << "a disk without its settings is not the device";
  // Writes set.dat again, so that the next check can fail for the unplugged disk alone.
  writeFrameDevice(root.path(), frameRecord());
  backend.plugged = false;
  EXPECT_EQ(KR_Machine_checkPresence(device.machine()), 0);

  // The disk is still unplugged here. The busy mark outranks that, and the check turns connected
  // into -1, which isConnected still reports as 1 until the disconnect.
  device.session()->busy = 1;
  EXPECT_EQ(KR_Machine_checkPresence(device.machine()), 1)
      << "a device in the chip maker's program is present";
  EXPECT_EQ(device.session()->connected, -1);
  EXPECT_EQ(KR_Machine_isConnected(device.machine()), 1);
  KR_Machine_disconnect(device.machine());
  EXPECT_EQ(KR_Machine_isConnected(device.machine()), 0);
  // The backend is a local of this test, so the global pointer must not keep leading to it after
  // the test returns.
  kr::platform::replaceRemovableBackend(before);
}

}  // namespace

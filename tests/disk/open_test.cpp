// Opening disk devices: chip family and model from the vendor text, the records of frame devices,
// the state of file devices, and the files every open needs.
#include <gtest/gtest.h>

#include "disk_fixture.h"
#include "kr_settings.h"
#include "scratch_dir.h"
#include "ui/updater.h"

namespace {

using namespace kr::test;

// Remembers what the accept test was given.
struct AcceptProbe {
  // Counted so that a test can tell one call from none or from a repeated one.
  int calls = 0;
  // Kept for the comparison with null; the contents are checked through the copy, which does not
  // depend on how long the areas live.
  const std::uint8_t* areas = nullptr;
  Bytes copy;

  // A plain function that gets its probe back through the user pointer, so the probe has to
  // outlive the connect. Null areas are a valid input, which is why the copy is conditional. The
  // returned 1 accepts the device.
  static int accept(void* user, const std::uint8_t* areas) {
    auto* probe = static_cast<AcceptProbe*>(user);
    ++probe->calls;
    probe->areas = areas;
    if (areas != nullptr) probe->copy.assign(areas, areas + KR_CLIENT_AREAS_SIZE);
    return 1;
  }
};

// The chip prefix is matched in either case, while the model letters keep theirs. For "br25XY37"
// the letters XY follow CB to give "CBXY", 3 becomes the variant and 7 the number; "WL82ab12"
// gives "CBab", 1 and 2. A text with neither prefix falls to the AC690X family with model code 0.
TEST(DiskOpen, VendorTextGivesChipFamilyModelAndLayoutKind) {
  struct Case {
    std::u16string vendor;
    int chipFamily;
    std::string model;  // four characters, or empty for model code 0
    std::uint32_t variant;
    std::uint32_t number;
    std::uint8_t layoutKind;
  };
  const Case cases[] = {
      {u"br25XY37", KR_DISK_CHIP_BR25, "CBXY", 3, 7, 4},
      {u"WL82ab12", KR_DISK_CHIP_WL82, "CBab", 1, 2, 5},
      {u"wl82Q", KR_DISK_CHIP_WL82, std::string("CBQ\0", 4), 0, 0, 5},  // too short to name a whole model
      {u"JL  DEVI", KR_DISK_CHIP_AC690X, "", 0, 0, 2},
      {u"xqarnx", KR_DISK_CHIP_AC690X, "", 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor.begin(), c.vendor.end()));
    ScratchDir root;
    MainSetting unchecked = frameRecord();
    writeFrameDevice(root.path(), unchecked);
    // A zero sector matches its own byte sum, 0 against 0, so it is the magic that keeps it from
    // counting as a record. With a valid record its model would replace the one under test.
    writeTree(root.file("main.dat"),
              std::string(KR_SECTOR_SIZE, '\0'));  // no record: the vendor's model stays
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path(), c.vendor));
    const MainSetting& ms = device.machine()->mainSetting;
    EXPECT_EQ(device.session()->chipFamily, c.chipFamily);
    // The model code holds the four characters as a little-endian word, first character in the
    // lowest byte.
    EXPECT_EQ(ms.modelCode,
              c.model.empty() ? 0u : kr::loadLe32(reinterpret_cast<const std::uint8_t*>(c.model.data())));
    EXPECT_EQ(ms.modelVariant, c.variant);
    EXPECT_EQ(ms.modelNumber, c.number);
    EXPECT_EQ(ms.layoutKind, c.layoutKind);
    EXPECT_EQ(KR_Machine_alwaysWritesProgram(device.machine()), c.chipFamily == KR_DISK_CHIP_WL82 ? 1 : 0);
  }
}

TEST(DiskOpen, FrameDeviceIsReadFromItsRecordFiles) {
  ScratchDir root;
  MainSetting record = frameRecord();
  // Neither 9 nor the fixture's kind may come through: the WL82 vendor text below has to turn it
  // into 5.
  record.layoutKind = 9;  // the chip family decides the layout kind
  writeFrameDevice(root.path(), record, "Someone", checkedSettings(5, 6, 7));
  DiskMachine device;
  AcceptProbe probe;
  // Set before the connect, because the accept test is run during it.
  KR_Machine_setAccept(device.machine(), AcceptProbe::accept, &probe);
  // ZZ99 would give the model "CBZZ", which differs from the record's, so the model check below
  // shows which source won.
  ASSERT_TRUE(device.connect(root.path(), u"WL82ZZ99"));
  const Machine& m = *device.machine();
  EXPECT_EQ(device.session()->frameMode, 1);
  EXPECT_EQ(device.session()->hasRecord, 1);
  EXPECT_EQ(m.mainSetting.modelCode, record.modelCode) << "the record's model, not the vendor's";
  EXPECT_EQ(m.mainSetting.mainSettingAddress, record.mainSettingAddress);
  EXPECT_EQ(m.mainSetting.layoutKind, 5);
  EXPECT_EQ(m.modemSetting.magic, KR_RECORD_MAGIC);
  EXPECT_EQ(std::string(m.modemSetting.accessPoint.data(), 5), "cmnet");
  EXPECT_TRUE(std::all_of(m.auxArea, m.auxArea + KR_AUX_AREA_SIZE, [](std::uint8_t b) { return b == 0xA5; }));
  EXPECT_EQ(Bytes(m.settingsBlock, m.settingsBlock + KR_SETTINGS_BLOCK_SIZE), checkedSettings(5, 6, 7));
  EXPECT_EQ(m.settingsFormat, 5);
  ASSERT_EQ(probe.calls, 1);
  ASSERT_NE(probe.areas, nullptr) << "a frame device shows its client areas";
  // The two client areas lie one after the other: the name opens the first, and the second starts
  // at KR_CLIENT_AREA_SIZE with the fixture's fill byte.
  EXPECT_EQ(Bytes(probe.copy.begin(), probe.copy.begin() + 7), Bytes({'S', 'o', 'm', 'e', 'o', 'n', 'e'}));
  EXPECT_EQ(probe.copy[KR_CLIENT_AREA_SIZE], 0x3C);
  // The root was passed without a trailing separator; the location reported has one added.
  EXPECT_EQ(KR_Machine_describe(device.machine()).location, root.path().u16string() + u"/");
}

TEST(DiskOpen, MainDatCountsOnlyWithItsChecksumAndMagic) {
  struct Case {
    const char* what;
    bool breakSum;
    bool breakMagic;
    int taken;
  };
  const Case cases[] = {
      {"both right", false, false, 1}, {"wrong magic", false, true, 0}, {"wrong sum", true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    writeFrameDevice(root.path(), frameRecord());
    Bytes sector = bytesOfFile(root.file("main.dat"));
    // The first four bytes hold the sum, so flipping a bit there breaks the sum and leaves the
    // record and its magic intact.
    if (c.breakSum) sector[0] ^= 1;
    if (c.breakMagic) {
      sector[231] ^= 0x10;
      // The magic lies inside the summed bytes, so the sum is made right again after the change.
      // Otherwise the case would fail on the sum and prove nothing about the magic.
      kr::storeLe32(sector.data(), KR_Mem_byteSum(sector.data() + 4, KR_MAIN_SETTING_SIZE));
    }
    writeTree(root.file("main.dat"), text(sector));
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path(), u"BR25QQ12"));
    EXPECT_EQ(device.session()->hasRecord, c.taken);
    // A record that is not taken leaves no sector address behind, and the model falls back to the
    // vendor's letters, QQ giving "CBQQ".
    EXPECT_EQ(device.machine()->mainSetting.mainSettingAddress,
              c.taken ? frameRecord().mainSettingAddress : 0u);
    EXPECT_EQ(device.machine()->mainSetting.modelCode, kr::package::modelCodeWord(c.taken ? "CBXY" : "CBQQ"));
  }
}

TEST(DiskOpen, FrameDeviceSettingsAreClearedOnlyWhenBothChecksFail) {
  struct Case {
    const char* what;
    bool breakSum;
    bool breakMagic;
    bool cleared;
  };
  const Case cases[] = {{"both right", false, false, false},
                        {"wrong sum", true, false, false},
                        {"wrong magic", false, true, false},
                        {"both wrong", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes settings = checkedSettings(8, 9, 10);
    // The sum covers 265 bytes from offset 4, so offset 4 + 300 lies outside it: this write leaves
    // the sum valid, and the byte shows later how far a clearing reaches.
    settings[4 + 300] = 0x77;  // beyond the checked part
    if (c.breakMagic) {
      settings[4 + 262] ^= 1;
      // Summed anew after the magic is changed, so that "wrong magic" has one fault and not two.
      kr::storeLe32(settings.data(), KR_Mem_byteSum(settings.data() + 4, 265));
    }
    // Has to come after the new sum above, which would otherwise overwrite the flipped byte and
    // turn "both wrong" into "wrong magic".
    if (c.breakSum) settings[0] ^= 1;
    ScratchDir root;
    writeFrameDevice(root.path(), frameRecord(), "", settings);
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path()));
    const std::uint8_t* block = device.machine()->settingsBlock;
    // The word 8 is the first value given to checkedSettings. One failed check leaves it in place;
    // both failing clear the checked part, but neither the byte beyond it nor the sum word in
    // front of it.
    EXPECT_EQ(kr::loadLe32(block + 4), c.cleared ? 0u : 8u);
    EXPECT_EQ(block[4 + 300], 0x77);
    EXPECT_EQ(kr::loadLe32(block), kr::loadLe32(settings.data()));
  }
}

TEST(DiskOpen, FileDeviceIsReadFromSettingsAndDataFiles) {
  ScratchDir root;
  writeFileDevice(root.path());
  DiskMachine device;
  AcceptProbe probe;
  KR_Machine_setAccept(device.machine(), AcceptProbe::accept, &probe);
  ASSERT_TRUE(device.connect(root.path(), u"BR25XY37"));
  const MainSetting& ms = device.machine()->mainSetting;
  EXPECT_EQ(device.session()->frameMode, 0);
  // The model comes from the checked settings block; the vendor text's XY is not used, though its
  // BR25 still sets the layout kind to 4.
  EXPECT_EQ(ms.modelCode, 0x31424344u);
  EXPECT_EQ(ms.reserved0, 77u);
  EXPECT_EQ(ms.reserved12, 5);
  EXPECT_EQ(ms.plainCameraData, 1);
  EXPECT_EQ(ms.layoutKind, 4);
  // A file device has no main record to state versions and sizes: the version is read from the
  // head of a data file and the size is the length of that file.
  EXPECT_EQ(ms.displayVersion, 1001u);
  EXPECT_EQ(ms.displaySize, 600u);
  EXPECT_EQ(ms.voiceVersion, 1002u);
  EXPECT_EQ(ms.voiceSize, 700u);
  EXPECT_EQ(ms.radarVersion, 1003u);
  EXPECT_EQ(ms.radarSize, 800u);
  EXPECT_EQ(ms.gpsVersion, 1004u) << "a first word of 1 points at the second";
  EXPECT_EQ(ms.gpsSize, 900u);
  EXPECT_EQ(device.machine()->settingsFormat, 5);
  ASSERT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.areas, nullptr) << "a file device has no client areas to test";
}

TEST(DiskOpen, FileDeviceWithUncheckedSettingsHasNoModel) {
  ScratchDir root;
  Bytes settings = checkedSettings(0x31424344, 77, 1);
  // The sum alone is broken here. A frame device keeps such a block as long as the magic is right,
  // but a file device takes no model from it.
  settings[0] ^= 1;
  writeFileDevice(root.path(), settings);
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  EXPECT_EQ(device.machine()->mainSetting.modelCode, 0u);
  EXPECT_EQ(device.machine()->mainSetting.reserved12, 0xFF);
  EXPECT_EQ(device.machine()->mainSetting.plainCameraData, 0);
}

// The front object's accept test takes a file device as it is: nothing was read that it could
// stamp or compare.
TEST(DiskOpen, FrontObjectConnectsAFileDevice) {
  ScratchDir root;
  writeFileDevice(root.path());
  kr::ui::Updater updater;
  const std::u16string wide = root.path().u16string();
  // The updater brings its own accept test, which gets null areas for this device and still has to
  // let the connect succeed.
  EXPECT_EQ(KR_Machine_connect(updater.machine(), KR_MACHINE_KIND_DISK, nullptr, wide.c_str(), u"JL  DEVI"),
            1);
  EXPECT_TRUE(updater.connected());
  EXPECT_EQ(updater.machine()->kind, KR_MACHINE_KIND_DISK);
}

// The record and settings files must open. A file device's data file that is missing is data
// the device does not hold: the device opens with that version 0, so that the next update, after
// one cut off once the root was cleared, writes it again.
TEST(DiskOpen, RecordAndSettingsFilesMustOpenMissingDataIsVersionZero) {
  struct Case {
    bool fileDevice;
    const char* missing;
    bool opens;
    // The version field that has to read 0 when this file is missing, or null where the open fails
    // and no version is looked at.
    std::uint32_t MainSetting::*version;
  };
  const Case cases[] = {{false, "main.dat", false, nullptr},
                        {false, "apn.dat", false, nullptr},
                        {false, "set.dat", false, nullptr},
                        {true, "set.dat", false, nullptr},
                        {true, "oled.dat", true, &MainSetting::displayVersion},
                        {true, "voice.dat", true, &MainSetting::voiceVersion},
                        {true, "radar.dat", true, &MainSetting::radarVersion},
                        {true, "data.dat", true, &MainSetting::gpsVersion}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fileDevice ? "file device without " : "frame device without ") + c.missing);
    ScratchDir root;
    if (c.fileDevice) {
      writeFileDevice(root.path());
    } else {
      writeFrameDevice(root.path(), frameRecord());
    }
    // The device is written complete and then loses one file, so a failure can be put down to that
    // file.
    fs::remove(root.file(c.missing));
    DiskMachine device;
    ASSERT_EQ(device.connect(root.path()), c.opens);
    if (!c.opens) {
      // A failed connect must not leave a session behind on the machine.
      EXPECT_EQ(device.machine()->session, nullptr);
      continue;
    }
    // The one missing reads as 0, the others as the fixture wrote them.
    const std::pair<std::uint32_t MainSetting::*, std::uint32_t> written[] = {
        {&MainSetting::displayVersion, 1001},
        {&MainSetting::voiceVersion, 1002},
        {&MainSetting::radarVersion, 1003},
        {&MainSetting::gpsVersion, 1004}};
    for (const auto& [field, version] : written) {
      // Comparing the member pointers picks out the field of the removed file. With voice.dat
      // gone, voiceVersion has to be 0 while the other three keep 1001, 1003 and 1004.
      EXPECT_EQ(device.machine()->mainSetting.*field, field == c.version ? 0u : version);
    }
  }
}

TEST(DiskOpen, RootTakesOneSeparatorAndMustFit) {
  ScratchDir root;
  writeFrameDevice(root.path(), frameRecord());
  DiskMachine device;
  // A separator that is already there must not be doubled.
  ASSERT_TRUE(device.connect(root.path().string() + "/"));
  EXPECT_EQ(std::u16string(device.session()->folder), root.path().u16string() + u"/");

  // Each "/." added names the same folder again, so the path stays valid and its length is the one
  // reason to refuse it.
  std::u16string tooLong = root.path().u16string();
  while (tooLong.size() < KR_DISK_FOLDER_MAX) tooLong += u"/.";
  // This session is made directly and not through the connect, so the test has to free it itself.
  MachineDisk* session = KR_MachineDisk_new(device.machine());
  EXPECT_EQ(KR_MachineDisk_open(session, u"BR25XY37", tooLong.c_str()), 0)
      << "a cut root would be another folder";
  KR_MachineDisk_free(session);
}

TEST(DiskOpen, WithoutAFolderNothingIsRead) {
  DiskMachine device;
  // A marker: an open that read or reset the main setting would change it.
  device.machine()->mainSetting.modelCode = 42;
  MachineDisk* session = KR_MachineDisk_new(device.machine());
  // A null folder is no failure: the session opens in frame mode and counts as connected, with the
  // chip family taken from the vendor text alone.
  ASSERT_EQ(KR_MachineDisk_open(session, u"WL82AB12", nullptr), 1);
  EXPECT_EQ(session->frameMode, 1);
  EXPECT_EQ(session->connected, 1);
  EXPECT_EQ(session->chipFamily, KR_DISK_CHIP_WL82);
  EXPECT_EQ(device.machine()->mainSetting.modelCode, 42u);
  KR_MachineDisk_free(session);
}

}  // namespace

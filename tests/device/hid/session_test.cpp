// Connecting, reading the device information and the small writes, over the simulated device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/hid/link.h"
#include "foundation/memory.h"
#include "kr_settings.h"
#include "sim_hid_fixture.h"

namespace {

// Stored low byte first as 0x43, 0x44, 0x50, 0x37, which spells the name in flash.
constexpr std::uint32_t kModel = 0x37504443;  // "CDP7"

class MachineTest : public SimHidTest {
 protected:
  MachineTest() = default;
  // Lets the derived fixtures below choose a boot version, since the device has to exist with it
  // before the test body runs.
  explicit MachineTest(std::uint32_t bootVersion) : SimHidTest(quickOptions(bootVersion)) {}
};

TEST_F(MachineTest, SecondMapRecordIsReadWithEverythingFromTheSecondMap) {
  MainSetting r = sampleRecord(kModel);
  ModemSetting modem{};
  std::memcpy(modem.accessPoint.data(), "apn", 3);
  modem.magic = KR_RECORD_MAGIC;
  // Both maps get a valid record with different model codes, so the model read back shows which
  // map won. Everything has to be in flash before connect, which does all the reading.
  placeMainSetting(KR_HID_SECOND_MAP, r, &modem);
  placeMainSetting(KR_HID_FIRST_MAP, sampleRecord(0x31313131));
  std::memcpy(device_.flash().data() + 0x1F000, "Owner", 5);
  std::memset(device_.flash().data() + 0x1F100, 0x22, 256);
  // The first words, 111 for voice and 1 for GPS, are decoys: in this record form both versions
  // are 4 bytes into their region. Radar and display have theirs at the very start.
  putWord(r.voiceAddress, 111);
  putWord(r.voiceAddress + 4, 222);
  putWord(r.gpsAddress, 1);
  putWord(r.gpsAddress + 4, 333);
  putWord(r.radarAddress, 444);
  putWord(r.displayAddress, 555);

  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  const MainSetting& ms = machine_->mainSetting;
  EXPECT_EQ(ms.modelCode, kModel);
  EXPECT_EQ(session->currentMap, FlashMap::kSecond);
  EXPECT_EQ(ms.layoutKind, 1);
  EXPECT_EQ(session->bootVersion, 1046u);
  EXPECT_EQ(ms.flashSize, device_.options().capacity);
  EXPECT_STREQ(machine_->modemSetting.accessPoint.data(), "apn");
  EXPECT_EQ(std::memcmp(machine_->clientAreas, "Owner", 5), 0);
  EXPECT_EQ(machine_->clientAreas[256], 0x22);
  EXPECT_EQ(machine_->auxArea[511], 0xA5) << "the whole auxiliary area in the second map";
  EXPECT_EQ(ms.voiceVersion, 222u);
  EXPECT_EQ(ms.gpsVersion, 333u);
  EXPECT_EQ(ms.radarVersion, 444u);
  EXPECT_EQ(ms.displayVersion, 555u);
  EXPECT_EQ(device_.commands().back().flag, 0) << "regionFlagOff 1: region reads without the flag";
  bool settingsRead = false;
  // w1 of a read counts 256-byte units, so address 0x19000 appears as 0x190.
  for (const auto& c : device_.commands()) settingsRead |= c.code == HID_CMD_READ && c.w1 * 256 == 0x19000;
  EXPECT_TRUE(settingsRead);
  EXPECT_EQ(KR_Machine_isConnected(machine_), 1);
}

TEST_F(MachineTest, FirstMapRecordReadsHalfTheAuxiliaryAreaAndSetsTheFlagForRegions) {
  MainSetting r = sampleRecord(kModel);
  // The field is inverted: 0 here makes the region reads carry flag 1, where the test above has 1
  // in the record and sees flag 0.
  r.regionFlagOff = 0;
  // In this form the voice version is the first word of its region, not the one at offset 4.
  r.voiceTableForm = 1;
  placeMainSetting(KR_HID_FIRST_MAP, r);
  putWord(r.voiceAddress, 111);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->currentMap, FlashMap::kFirst);
  EXPECT_EQ(machine_->mainSetting.layoutKind, 0);
  EXPECT_EQ(machine_->mainSetting.voiceVersion, 111u);
  EXPECT_EQ(machine_->auxArea[255], 0xA5);
  // Only the first 256 bytes are read for this map, so the second half keeps its zeros.
  EXPECT_EQ(machine_->auxArea[256], 0x00);
  EXPECT_EQ(device_.commands().back().flag, 1);
}

TEST_F(MachineTest, VersionsStoredInTheRecordAreNotReadAgain) {
  MainSetting r = sampleRecord(kModel);
  // A version present in the record wins over whatever its region in flash holds.
  r.gpsVersion = 999;
  placeMainSetting(KR_HID_SECOND_MAP, r);
  putWord(r.gpsAddress, 5);
  ASSERT_NE(connect(), nullptr);
  EXPECT_EQ(machine_->mainSetting.gpsVersion, 999u);
}

class OldDeviceTest : public MachineTest {
 protected:
  // 1010 is below the version at which the capacity is asked for; the fixture with 1011 shows the
  // other side of that boundary.
  OldDeviceTest() : MachineTest(1010) {}
};

TEST_F(OldDeviceTest, NoRecordUsesTheFixedMapAndTheOldFlashSize) {
  // With no record in either map the regions are found at fixed addresses. Voice again has its
  // version at offset 4, radar and GPS at the start.
  putWord(KR_OLD_MAP_VOICE + 4, 70);
  putWord(KR_OLD_MAP_RADAR, 80);
  putWord(KR_OLD_MAP_GPS, 90);
  std::memcpy(device_.flash().data() + 0x18000, "Old", 3);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->currentMap, FlashMap::kFixed);
  EXPECT_EQ(machine_->mainSetting.modelCode, 0u);
  // 8 MiB is assumed rather than asked for, which the missing capacity command below confirms.
  EXPECT_EQ(machine_->mainSetting.flashSize, 0x800000u);
  EXPECT_EQ(machine_->mainSetting.voiceVersion, 70u);
  EXPECT_EQ(machine_->mainSetting.radarVersion, 80u);
  EXPECT_EQ(machine_->mainSetting.gpsVersion, 90u);
  // Under the fixed map the client areas are at 0x18000, not at 0x1F000 as in the second map.
  EXPECT_EQ(std::memcmp(machine_->clientAreas, "Old", 3), 0);
  EXPECT_EQ(device_.count(HID_CMD_GET_CAPACITY), 0);
}

TEST_F(OldDeviceTest, StatusWordsAreNotExaminedBeforeBootVersion1046) {
  // This firmware echoes the request's first word where newer ones put the status.
  placeMainSetting(KR_HID_SECOND_MAP, sampleRecord(kModel));
  ASSERT_NE(connect(), nullptr);
  EXPECT_EQ(machine_->mainSetting.modelCode, kModel);
}

class CapacityDeviceTest : public MachineTest {
 protected:
  CapacityDeviceTest() : MachineTest(1011) {}
};

TEST_F(CapacityDeviceTest, FlashSizeComesFromTheDevice) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(machine_->mainSetting.flashSize, device_.options().capacity);
  EXPECT_EQ(device_.count(HID_CMD_GET_CAPACITY), 1);
}

// Stands in for the application's decision on a device. It counts the calls and keeps the first
// byte it was shown, so a test can tell that the client areas were read before the question was
// asked.
struct AcceptProbe {
  int answer = 1;
  int calls = 0;
  std::uint8_t firstByte = 0;
  static int accept(void* user, const std::uint8_t* areas) {
    auto* p = static_cast<AcceptProbe*>(user);
    ++p->calls;
    p->firstByte = areas[0];
    return p->answer;
  }
};

TEST_F(MachineTest, RefusedDeviceIsDeclinedAndDropped) {
  AcceptProbe probe;
  probe.answer = 0;
  // Has to be set before connect, because the question is asked during it.
  KR_Machine_setAccept(machine_, AcceptProbe::accept, &probe);
  EXPECT_EQ(connect(), nullptr);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.firstByte, 0xFF);
  // The device is told of the refusal before the session is dropped, so this is the last command
  // it sees. The machine keeps its kind although the session is gone.
  EXPECT_EQ(device_.commands().back().code, HID_CMD_DECLINE);
  EXPECT_EQ(KR_Machine_isConnected(machine_), 0);
  EXPECT_EQ(machine_->session, nullptr);
  EXPECT_EQ(machine_->kind, KR_MACHINE_KIND_HID);
}

TEST_F(MachineTest, UnknownKindFailsAndLeavesNoSession) {
  ASSERT_NE(connect(), nullptr);
  // The old session is dropped even though the new connect fails on its kind, so a failed call
  // does not leave the previous device connected.
  EXPECT_EQ(KR_Machine_connect(machine_, 3, device_.options().path.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(machine_->session, nullptr);
  EXPECT_EQ(KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, u"/media/x", u"BR25"), 0)
      << "no disk session kind installed";
}

TEST_F(MachineTest, APathThatDoesNotOpenFailsTheConnect) {
  EXPECT_EQ(
      KR_Machine_connect(machine_, KR_MACHINE_KIND_HID, u"sim:hid#vid_0416&pid_b500#7", nullptr, nullptr), 0);
  EXPECT_EQ(machine_->session, nullptr);
}

TEST_F(MachineTest, PresenceFinishAndDisconnect) {
  ASSERT_NE(connect(), nullptr);
  EXPECT_EQ(KR_Machine_checkPresence(machine_), 1);
  EXPECT_EQ(KR_Machine_finish(machine_), 1);
  EXPECT_EQ(device_.commands().back().code, HID_CMD_FINISH);
  device_.unplug();
  EXPECT_EQ(KR_Machine_checkPresence(machine_), 0);
  // Disconnecting succeeds although the device has already gone. Afterwards finish fails, while
  // the session object itself stays reachable.
  EXPECT_EQ(KR_Machine_disconnect(machine_), 1);
  EXPECT_EQ(KR_Machine_isConnected(machine_), 0);
  EXPECT_EQ(KR_Machine_finish(machine_), 0);
  EXPECT_NE(machine_->session, nullptr) << "the session stays until the next connect";
}

TEST_F(MachineTest, MainSettingWriteGoesToTheMapItCameFrom) {
  placeMainSetting(KR_HID_SECOND_MAP, sampleRecord(kModel));
  ASSERT_NE(connect(), nullptr);
  // Changed only in memory; the write below has to carry it to the device.
  machine_->mainSetting.trackSize = 0x4321;
  ModemSetting modem{};
  std::memcpy(modem.userName.data(), "user", 4);
  modem.magic = KR_RECORD_MAGIC;
  ASSERT_EQ(KR_Machine_writeMainSetting(machine_, &modem), 1);
  MainSetting back{};
  // The record, the modem settings and the auxiliary area follow one another from 0x1E000 in steps
  // of 256 and 256 bytes. All three are checked, since rewriting the record must not lose its
  // neighbours.
  ASSERT_EQ(KR_Record_readMainSetting(std::span(device_.flash()).subspan(0x1E000, 256), &back), 1);
  EXPECT_EQ(back.trackSize, 0x4321u);
  ModemSetting modemBack{};
  ASSERT_EQ(KR_Record_readModemSetting(std::span(device_.flash()).subspan(0x1E100, 256), &modemBack), 1);
  EXPECT_STREQ(modemBack.userName.data(), "user");
  EXPECT_EQ(device_.flash()[0x1E200], 0xA5) << "the auxiliary area goes back unchanged";
}

TEST_F(MachineTest, SettingsWriteRecomputesTheChecksumOfItsFormat) {
  ASSERT_NE(connect(), nullptr);
  std::uint8_t block[KR_SETTINGS_BLOCK_SIZE];
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(i * 3);
  struct Case {
    int format;
    std::size_t covered;
  };
  // The format decides how many bytes after the 4-byte sum are covered: 24, 72 or 265. The sum the
  // caller left in the block is replaced, and everything behind it is stored as given.
  for (const Case c : {Case{-1, 24}, Case{2, 72}, Case{5, 265}}) {
    machine_->settingsFormat = c.format;
    ASSERT_EQ(KR_MachineHid_writeSetting(static_cast<MachineHid*>(machine_->session), block), 1);
    const std::uint8_t* stored = device_.flash().data() + 0x11000;
    const std::uint32_t sum = stored[0] | stored[1] << 8 | stored[2] << 16 | std::uint32_t{stored[3]} << 24;
    EXPECT_EQ(sum, KR_Mem_byteSum(block + 4, c.covered)) << c.format;
    EXPECT_EQ(std::memcmp(stored + 4, block + 4, sizeof block - 4), 0);
  }
  // For a format outside the known ones there is no length to sum over, so the write is refused.
  machine_->settingsFormat = 6;
  EXPECT_EQ(KR_MachineHid_writeSetting(static_cast<MachineHid*>(machine_->session), block), 0);
}

TEST_F(MachineTest, ClientNameStampsABlankDeviceAndRereadsIt) {
  placeMainSetting(KR_HID_SECOND_MAP, sampleRecord(kModel));
  std::memset(device_.flash().data() + 0x1F100, 0x33, 256);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(KR_MachineHid_writeClientId(session), 1);
  const std::size_t n = std::strlen(kr::settings::kClientName);
  EXPECT_EQ(std::memcmp(device_.flash().data() + 0x1F000, kr::settings::kClientName, n), 0);
  // The byte after the name is 0xFF, so the name ends there without a terminating zero.
  EXPECT_EQ(device_.flash()[0x1F000 + n], 0xFF);
  // Both areas lie in the same 4096-byte sector, so erasing it for the name clears area 2 as well,
  // and its contents have to be put back.
  EXPECT_EQ(device_.flash()[0x1F100], 0x33) << "area 2 is written back unchanged";
  EXPECT_EQ(std::memcmp(machine_->clientAreas, kr::settings::kClientName, n), 0) << "read again";
}

TEST_F(MachineTest, ClientNameNeverOverwritesAnotherOwner) {
  std::memcpy(device_.flash().data() + 0x18000, "Other", 5);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  // Memory now claims the device is blank while flash still names an owner. The refusal shows that
  // the decision does not rest on the copy in memory alone.
  std::memset(machine_->clientAreas, 0xFF, 256);  // as after a failed read of the area
  EXPECT_EQ(KR_MachineHid_writeClientId(session), 0);
  EXPECT_EQ(std::memcmp(device_.flash().data() + 0x18000, "Other", 5), 0);
}

}  // namespace

// The disk flash layout: data start by chip family, the regions one after another, the limit at
// the flash size, and the version words of the data the plan writes.
#include "disk/layout.h"

#include <gtest/gtest.h>

#include "disk_fixture.h"
#include "memory_package.h"
#include "scratch_dir.h"

namespace {

using namespace kr::test;

// The blob borrows the bytes and copies nothing: its pointer leads into the caller's vector, so
// that vector has to outlive the plan and must not be resized after this call. A temporary passed
// here would leave the plan with a dangling pointer. The const_cast is needed because DataBlob
// holds a pointer to mutable bytes.
DataBlob blob(const Bytes& bytes, std::uint32_t scrambledFlag = 0) {
  return DataBlob{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                  scrambledFlag};
}

// The plan starts zeroed, so a block that a test does not set counts as absent. The record starts
// as the fixture's, and a test overrides just the fields its case depends on.
struct Layout {
  UpdatePlan plan{};
  MainSetting record = frameRecord();
};

TEST(DiskLayout, DataStartsWhereTheChipFamilyWantsIt) {
  struct Case {
    std::uint8_t layoutKind;
    std::uint32_t diskDataStart;
    std::uint32_t dataStart;
  };
  // Kind 4 is given a disk data start of 0x500000 and still begins at the common constant, while
  // kind 5 takes the record's own start and falls back to the WL82 constant when that is 0.
  const Case cases[] = {{2, 0, KR_DISK_DATA_START},
                        {4, 0x500000, KR_DISK_DATA_START},
                        {5, 0, KR_DISK_WL82_DATA_START},
                        {5, 0x600000, 0x600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.layoutKind));
    Layout l;
    l.record.layoutKind = c.layoutKind;
    l.record.diskDataStart = c.diskDataStart;
    const Bytes voice(5000, 1);
    l.plan.voice = blob(voice);
    // No session is passed, so the record's layout kind decides. The last three arguments ask for
    // recomputed regions and give the byte counts of the server data and of the track.
    ASSERT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 1, 100, 7), 0);
    EXPECT_EQ(l.record.dataStart, c.dataStart);
    EXPECT_EQ(l.record.serverAddress, c.dataStart);
  }
}

TEST(DiskLayout, ConnectedDeviceNamesItsChipAndItsOwnDataStart) {
  ScratchDir root;
  MainSetting record = frameRecord();
  record.diskDataStart = 0x700000;
  writeFrameDevice(root.path(), record);
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path(), u"WL82AB12"));
  Layout l;
  // The copy's disk data start is zeroed below, so the 0x700000 expected at the end has to come
  // through the connected session and not from the record passed in.
  l.record = device.machine()->mainSetting;
  l.record.layoutKind = 2;  // the session's chip family counts, not the record's kind
  l.record.diskDataStart = 0;
  ASSERT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, device.session(), 1, 0, 0), 0);
  EXPECT_EQ(l.record.dataStart, 0x700000u);
}

TEST(DiskLayout, RecomputedRegionsFollowEachOther) {
  Layout l;
  l.record.layoutKind = 4;
  // Non-zero markers: the tool address has to survive the planning and the reserved words have to
  // come out as 0, which a start value of 0 could not show.
  l.record.toolAddress = 0x55000;
  l.record.reserved107 = 9;
  l.record.reserved171 = 9;
  l.record.reserved175 = 9;
  // The sizes lie around the 4096-byte sector: 4096 stays one sector, 4097 takes two, 100 and 10
  // take one each, and 9000 takes three.
  const Bytes resources(100, 2), voice(4096, 3), display(4097, 4), radar(10, 5), gps(9000, 6);
  l.plan.resources = blob(resources);
  l.plan.voice = blob(voice);
  l.plan.display = blob(display);
  l.plan.radarMute = blob(radar);
  l.plan.gps = blob(gps);
  ASSERT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 1, 5000, 1234), 0);
  const MainSetting& r = l.record;
  // A region starts where the one before it ends, after rounding: 5000 server bytes become 0x2000,
  // so the resources begin at 0x9B000 + 0x2000 = 0x9D000. The track's 1234 bytes are not rounded,
  // which puts what follows off the sector grid: radar at 0xA14D2, GPS at 0xA24D2, the end at
  // 0xA54D2.
  EXPECT_EQ(r.serverAddress, 0x9B000u);
  EXPECT_EQ(r.serverSize, 0x2000u);
  EXPECT_EQ(r.resourceAddress, 0x9D000u);
  EXPECT_EQ(r.resourceSize, 0x1000u);
  EXPECT_EQ(r.voiceAddress, 0x9E000u);
  EXPECT_EQ(r.voiceSize, 0x1000u);
  EXPECT_EQ(r.displayAddress, 0x9F000u);
  EXPECT_EQ(r.displaySize, 0x2000u);
  EXPECT_EQ(r.trackAddress, 0xA1000u);
  EXPECT_EQ(r.trackSize, 1234u) << "the track keeps its exact size";
  EXPECT_EQ(r.radarAddress, 0xA1000u + 1234);
  EXPECT_EQ(r.radarSize, 0x1000u);
  EXPECT_EQ(r.gpsAddress, 0xA1000u + 1234 + 0x1000);
  EXPECT_EQ(r.gpsSize, 0x3000u);
  EXPECT_EQ(r.usedEnd, r.gpsAddress + r.gpsSize);
  EXPECT_EQ(r.toolAddress, 0x55000u) << "no update-tool region in this layout";
  EXPECT_EQ(r.reserved107, 0u);
  EXPECT_EQ(r.reserved171, 0u);
  EXPECT_EQ(r.reserved175, 0u);
  EXPECT_EQ(r.mainSettingAddress, frameRecord().mainSettingAddress) << "the system sectors stay";
}

TEST(DiskLayout, WithoutRecomputingOnlyRadarAndGpsMove) {
  Layout l;
  l.record.voiceAddress = 0x100000;
  l.record.voiceSize = 0x5000;
  l.record.trackAddress = 0x200000;
  l.record.trackSize = 0x800;
  l.record.reserved107 = 9;
  const Bytes gps(100, 6);
  l.plan.gps = blob(gps);
  // With the recompute flag 0 the track keeps its recorded size and the 1234 is ignored: radar
  // starts at 0x200000 + 0x800. Without a radar block it takes 0 bytes, so GPS starts at that same
  // address, and its 100 bytes fill one sector.
  ASSERT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 0, 5000, 1234), 0);
  EXPECT_EQ(l.record.voiceAddress, 0x100000u);
  EXPECT_EQ(l.record.voiceSize, 0x5000u);
  EXPECT_EQ(l.record.reserved107, 9u);
  EXPECT_EQ(l.record.radarAddress, 0x200800u);
  EXPECT_EQ(l.record.radarSize, 0u);
  EXPECT_EQ(l.record.gpsAddress, 0x200800u);
  EXPECT_EQ(l.record.gpsSize, 0x1000u);
}

// A run that does not write the radar-mute data leaves its region where the data is and puts
// the GPS data behind it; data the run leaves out that the layout would write over does not fit.
TEST(DiskLayout, RadarMuteDataTheRunLeavesOutKeepsItsPlace) {
  struct Case {
    const char* what;
    std::uint32_t writeRadarMute;
    std::uint32_t radarAddress;
    std::uint32_t flashSize;
    int result;
    std::uint32_t radarSize;  // planned
    std::uint32_t gpsAddress;
  } const cases[] = {
      {"kept behind the track", 0, 0x200800, 0x800000, 0, 0x3000, 0x203800},
      {"written anew", 1, 0x200800, 0x800000, 0, 0x1000, 0x201800},
      {"GPS data that fits only over the radar-mute data", 0, 0x200800, 0x202800, KR_PLAN_TOO_LARGE, 0x3000,
       0x203800},
      {"a radar-mute region that lies on the voice", 0, 0x100000, 0x800000, KR_PLAN_TOO_LARGE, 0x3000,
       0x103000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    l.record.flashSize = c.flashSize;
    l.record.voiceAddress = 0x100000;
    l.record.voiceSize = 0x5000;
    l.record.trackAddress = 0x200000;
    l.record.trackSize = 0x800;
    l.record.radarAddress = c.radarAddress;
    l.record.radarSize = 0x3000;
    l.record.radarVersion = 0x12340000;
    l.record.dataStart = KR_DISK_DATA_START;
    const Bytes radar(100, 5), gps(100, 6);
    l.plan.writeGps = 1;
    l.plan.writeRadarMute = c.writeRadarMute;
    if (c.writeRadarMute != 0) l.plan.radarMute = blob(radar);
    l.plan.gps = blob(gps);
    EXPECT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 0, 5000, 1234), c.result);
    EXPECT_EQ(l.record.radarSize, c.radarSize);
    EXPECT_EQ(l.record.gpsAddress, c.gpsAddress);
    if (c.writeRadarMute == 0) {
      EXPECT_EQ(l.record.radarVersion, 0x12340000u) << "the data's own version";
    }
  }
}

TEST(DiskLayout, GpsEndingAtTheFlashSizeFitsAndOneByteMoreDoesNot) {
  for (std::uint32_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    Layout l;
    l.record.layoutKind = 4;
    const std::uint32_t used = 0x9B000 + 0x1000;  // server data of one sector, then the GPS data
    // The data ends at 0x9C000 + 0x10000 = 0xAC000. A flash of 0xAC000 bytes holds it exactly, one
    // of 0xABFFF does not.
    l.record.flashSize = used + 0x10000 - extra;
    const Bytes gps(0x10000, 6);
    l.plan.gps = blob(gps);
    EXPECT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 1, 1, 0),
              extra == 0 ? 0 : KR_PLAN_TOO_LARGE);
    // The end is stored in the refused case too, so a filled usedEnd is no sign of success; the
    // return value is.
    EXPECT_EQ(l.record.usedEnd, used + 0x10000);
  }
  Layout unknown;
  unknown.record.flashSize = 0;
  const Bytes gps(0x100000, 6);
  unknown.plan.gps = blob(gps);
  EXPECT_EQ(KR_MachineDisk_planLayout(&unknown.record, &unknown.plan, nullptr, 1, 0, 0), 0)
      << "a device that tells no flash size has no limit";
}

TEST(DiskLayout, VersionWordsAreThoseOfThePlainData) {
  Bytes voice = dataFile(0x11111111, 0, 600);
  Bytes radar = dataFile(0x22222222, 0, 600);
  // A first word of 1 is not the version itself but points at the second word, hence the
  // 0x33333333 expected below.
  Bytes gps = dataFile(1, 0x33333333, 600);
  Bytes display = dataFile(0x44444444, 0, 600);
  const Bytes scrambledVoice = scrambled(voice), scrambledGps = scrambled(gps),
              scrambledDisplay = scrambled(display);
  Layout l;
  // Flag 1 marks the bytes as scrambled, and the version word has to be read from their plain
  // form. Radar goes in plain with flag 0, which covers the other path.
  l.plan.voice = blob(scrambledVoice, 1);
  l.plan.radarMute = blob(radar);
  l.plan.gps = blob(scrambledGps, 1);
  l.plan.display = blob(scrambledDisplay, 1);
  ASSERT_EQ(KR_MachineDisk_planLayout(&l.record, &l.plan, nullptr, 1, 0, 0), 0);
  EXPECT_EQ(l.record.voiceVersion, 0x11111111u);
  EXPECT_EQ(l.record.radarVersion, 0x22222222u);
  EXPECT_EQ(l.record.gpsVersion, 0x33333333u);
  EXPECT_EQ(l.record.displayVersion, 0x44444444u);

  Layout none;
  none.record.voiceVersion = 5;
  ASSERT_EQ(KR_MachineDisk_planLayout(&none.record, &none.plan, nullptr, 1, 0, 0), 0);
  EXPECT_EQ(none.record.voiceVersion, 5u) << "no block, no new version";
}

// The planner lays records of kinds 2, 4 and 5 out with the disk family of the Machine.
TEST(DiskLayout, PlannerUsesTheDiskLayoutForDiskKinds) {
  ScratchDir root;
  MainSetting record = frameRecord();
  writeFrameDevice(root.path(), record);
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path(), u"BR25XY37"));
  MemoryPackage package;
  package.addEntry("CBXY", 4, 3000);
  MemoryPackage::fill(package->radarMute, 5000, 9);
  UpdatePlan plan{};
  plan.writeRadarMute = 1;
  // The build below takes this description as an argument, so it is made after the connect, when
  // the machine has its session.
  const PlanDevice planned = KR_Machine_planDevice(device.machine());
  EXPECT_EQ(planned.stopResult, 0);
  ASSERT_EQ(KR_Plan_build(&device.machine()->mainSetting, planned, device.machine(), &plan, package.get(),
                          &device.machine()->modemSetting),
            0);
  EXPECT_EQ(plan.newSetting.dataStart, KR_DISK_DATA_START);
  EXPECT_EQ(plan.newSetting.radarSize, 0x2000u);
}

}  // namespace

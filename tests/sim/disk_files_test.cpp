// The files in a simulated disk device's root: the record files as windows onto their flash
// sectors, plain files, the flash image, and the faults of the file calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "device/records.h"
#include "disk_client.h"
#include "foundation/byte_order.h"
#include "kr_settings.h"
#include "scratch_dir.h"
#include "sim/disk_device.h"
#include "sim/removable_backend.h"

namespace {

using kr::sim::FrameRefusal;
using kr::sim::SimDiskDevice;
using kr::test::Bytes;
using kr::test::ChannelWriter;
using kr::test::pattern;
using kr::test::readWhole;
using kr::test::rootOf;
using kr::test::writeWhole;
namespace fs = std::filesystem;

// The flash is 1 MiB (0x100000 bytes); a test that needs another size or a record changes the
// returned options before it builds the device. The vendor text decides what the root holds: with
// "koraltg" there are no files at all, with the other texts used here there are the three record
// files and temp.bin.
SimDiskDevice::Options smallDevice(std::string vendor = "BR25A101") {
  SimDiskDevice::Options o;
  o.vendorText = std::move(vendor);
  o.capacity = 1u << 20;
  return o;
}

// The address is a pointer to a member of the options, not a number, so a loop takes the sector
// from the very options its device was built with, as o.*f.address.
struct RecordFile {
  const char* name;
  std::uint32_t SimDiskDevice::Options::*address;
};
const RecordFile kRecordFiles[] = {{"main.dat", &SimDiskDevice::Options::mainSettingAddress},
                                   {"apn.dat", &SimDiskDevice::Options::clientIdAddress},
                                   {"set.dat", &SimDiskDevice::Options::settingsAddress}};

// The first letter becomes the lowest byte: "CBA1" gives 0x31414243. The array reference of five
// chars lets through only literals of four letters and their ending zero, so the load of four
// bytes stays inside the text.
std::uint32_t code(const char (&text)[5]) {
  return kr::loadLe32(reinterpret_cast<const std::uint8_t*>(text));
}

TEST(DiskRecordFiles, InitialRecordAndClientNameShowInTheFiles) {
  SimDiskDevice::Options o = smallDevice();
  MainSetting record{};
  record.modelCode = code("CBA1");
  record.gpsVersion = 1714521600;
  record.mainSettingAddress = 0x70000;  // the record's own word is kept where it is given
  o.record = record;
  o.clientName = "Owner";
  SimDiskDevice d(o);
  KR_MOUNT_OR_SKIP(d);

  const auto main = readWhole(rootOf(d) / "main.dat");
  ASSERT_TRUE(main.has_value());
  ASSERT_EQ(main->size(), KR_SECTOR_SIZE);
  MainSetting read{};
  // The whole sector is handed over, and 1 means that a record was found in it. The checks below
  // would otherwise compare the zeros that read starts with.
  ASSERT_EQ(KR_Record_readMainSetting(*main, &read), 1);
  EXPECT_EQ(read.modelCode, code("CBA1"));
  EXPECT_EQ(read.gpsVersion, 1714521600u);
  EXPECT_EQ(read.mainSettingAddress, 0x70000u);
  EXPECT_EQ(read.clientIdAddress, o.clientIdAddress) << "sector fields left 0 take the device's own";
  EXPECT_EQ(read.settingsAddress, o.settingsAddress);
  EXPECT_EQ(read.settingsSize, KR_SECTOR_SIZE);
  EXPECT_EQ(read.flashSize, o.capacity);
  // The main record takes the first 256 bytes of the sector and a modem record the next 256, so
  // without a modem record everything from offset 256 on is erased flash.
  EXPECT_EQ(Bytes(main->begin() + 256, main->end()), Bytes(KR_SECTOR_SIZE - 256, 0xFF))
      << "no modem record was given";

  const auto clientId = readWhole(rootOf(d) / "apn.dat");
  ASSERT_TRUE(clientId.has_value());
  ASSERT_EQ(clientId->size(), KR_SECTOR_SIZE);
  EXPECT_EQ(std::string(clientId->begin(), clientId->begin() + 5), "Owner");
  // The name is stored without an ending zero: the byte right after "Owner" is already 0xFF, and
  // so is the rest of the sector.
  EXPECT_EQ(Bytes(clientId->begin() + 5, clientId->end()), Bytes(KR_SECTOR_SIZE - 5, 0xFF));
  EXPECT_EQ(readWhole(rootOf(d) / "set.dat"), Bytes(KR_SECTOR_SIZE, 0xFF)) << "a blank settings sector";
}

TEST(DiskRecordFiles, ModemRecordIsStoredWithTheMainSetting) {
  SimDiskDevice::Options o = smallDevice("WL82A101");
  // The main record is all zeros but present. The test needs one in the options because the modem
  // record shares its sector.
  o.record = MainSetting{};
  ModemSetting modem{};
  modem.accessPoint = {'c', 'm', 'n', 'e', 't'};
  modem.magic = KR_RECORD_MAGIC;
  o.modem = modem;
  SimDiskDevice d(o);
  KR_MOUNT_OR_SKIP(d);
  const auto main = readWhole(rootOf(d) / "main.dat");
  ASSERT_TRUE(main.has_value());
  ASSERT_EQ(main->size(), KR_SECTOR_SIZE);
  ModemSetting read{};
  // The modem record is read from its own half, bytes 256 to 511 of the sector, and not from the
  // start of the file.
  ASSERT_EQ(KR_Record_readModemSetting(std::span(*main).subspan(256, 256), &read), 1);
  EXPECT_EQ(std::string(read.accessPoint.data(), 5), "cmnet");
}

TEST(DiskRecordFiles, BlankDeviceShowsErasedSectors) {
  SimDiskDevice d(smallDevice("JL  DEVI"));
  KR_MOUNT_OR_SKIP(d);
  for (const RecordFile& f : kRecordFiles) {
    SCOPED_TRACE(f.name);
    // readWhole gives an optional, so a file that can't be read fails this comparison just as
    // wrong contents do.
    EXPECT_EQ(readWhole(rootOf(d) / f.name), Bytes(KR_SECTOR_SIZE, 0xFF));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(rootOf(d)))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared with
  // the list, which is in sorted order too.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"apn.dat", "main.dat", "set.dat", "temp.bin"}));
}

TEST(DiskRecordFiles, FramesAtTheRecordSectorsShowInTheFiles) {
  SimDiskDevice::Options o = smallDevice("WL82A101");
  SimDiskDevice d(o);
  KR_MOUNT_OR_SKIP(d);
  // Each file gets a pattern from its own seed. With one pattern for all three, a file that showed
  // another record's sector would go unnoticed.
  unsigned seed = 10;
  for (const RecordFile& f : kRecordFiles) {
    SCOPED_TRACE(f.name);
    const Bytes sector = pattern(KR_SECTOR_SIZE, seed++);
    {
      // The writer lives in its own block, so it is gone before the record file is read and the
      // next turn starts with a new one.
      ChannelWriter channel(rootOf(d));
      ASSERT_TRUE(channel.sendRegion(o.*f.address, sector));
    }
    EXPECT_EQ(readWhole(rootOf(d) / f.name), sector);
  }
}

TEST(DiskRecordFiles, WritingAFileLandsInItsSector) {
  SimDiskDevice::Options o = smallDevice();
  SimDiskDevice d(o);
  KR_MOUNT_OR_SKIP(d);
  unsigned seed = 20;
  for (const RecordFile& f : kRecordFiles) {
    SCOPED_TRACE(f.name);
    const Bytes sector = pattern(KR_SECTOR_SIZE, seed++);
    // The write goes in through the file and is looked for in two places: the flash at the
    // record's address, and the file read again. The second alone would also pass for a plain file
    // that never reached the flash.
    ASSERT_TRUE(writeWhole(rootOf(d) / f.name, sector));
    EXPECT_EQ(d.readFlash(o.*f.address, KR_SECTOR_SIZE), sector);
    EXPECT_EQ(readWhole(rootOf(d) / f.name), sector);
  }
  // Names match without regard to letter case, as on FAT.
  const Bytes upper = pattern(KR_SECTOR_SIZE, 30);
  ASSERT_TRUE(writeWhole(rootOf(d) / "SET.DAT", upper));
  EXPECT_EQ(d.readFlash(o.settingsAddress, KR_SECTOR_SIZE), upper);
  // A sector holds no more than its 4096 bytes: the sector after it stays as it was.
  const Bytes next = d.readFlash(o.mainSettingAddress + KR_SECTOR_SIZE, KR_SECTOR_SIZE);
  // 4097 bytes are one more than the window holds. The write has to report failure, and the byte
  // too many must not run on into the following sector, whose contents were taken just before.
  EXPECT_FALSE(writeWhole(rootOf(d) / "main.dat", pattern(KR_SECTOR_SIZE + 1, 31)));
  EXPECT_EQ(d.readFlash(o.mainSettingAddress + KR_SECTOR_SIZE, KR_SECTOR_SIZE), next);
}

TEST(DiskPlainFiles, AreCreatedReadAndRemovedButTheDevicesOwnStay) {
  SimDiskDevice d(smallDevice());
  KR_MOUNT_OR_SKIP(d);
  const Bytes notes = pattern(3000, 40);
  ASSERT_TRUE(writeWhole(rootOf(d) / "notes.bin", notes));
  EXPECT_EQ(readWhole(rootOf(d) / "notes.bin"), notes);
  // 3000 is a multiple of neither 512 nor 4096, so a size rounded up to a frame or a sector would
  // show here.
  EXPECT_EQ(fs::file_size(rootOf(d) / "notes.bin"), 3000u);
  std::error_code error;
  // The overload with an error code is used so that a refusal is reported as a failed check and
  // does not leave the test by an exception.
  fs::rename(rootOf(d) / "notes.bin", rootOf(d) / "kept.bin", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(readWhole(rootOf(d) / "kept.bin"), notes);
  EXPECT_TRUE(fs::remove(rootOf(d) / "kept.bin", error)) << error.message();
  EXPECT_FALSE(fs::exists(rootOf(d) / "kept.bin"));

  for (const char* own : {"main.dat", "apn.dat", "set.dat", "temp.bin"}) {
    SCOPED_TRACE(own);
    // fs::remove also returns false, with no error set, for a file that isn't there. The error
    // code is what tells a refusal from a missing file.
    EXPECT_FALSE(fs::remove(rootOf(d) / own, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_TRUE(fs::exists(rootOf(d) / own));
  }
}

TEST(DiskPlainFiles, MakersDeviceHoldsOnlyWhatIsWrittenToIt) {
  SimDiskDevice d(smallDevice("koraltg"));
  KR_MOUNT_OR_SKIP(d);
  EXPECT_TRUE(fs::is_empty(rootOf(d)));
  EXPECT_FALSE(fs::exists(rootOf(d) / "temp.bin"));
  // On this device main.dat is an ordinary file and no window onto a sector: 100 bytes written
  // read back as 100 bytes, not as a sector of 4096.
  ASSERT_TRUE(writeWhole(rootOf(d) / "main.dat", pattern(100, 41)));
  EXPECT_EQ(readWhole(rootOf(d) / "main.dat"), pattern(100, 41));
}

TEST(DiskFlashImage, LoadsAndSavesTheFlash) {
  kr::test::ScratchDir dir;
  SimDiskDevice::Options o = smallDevice();
  SimDiskDevice d(o);
  EXPECT_FALSE(d.loadImage(dir.wide("missing.bin")));
  ASSERT_TRUE(d.loadImage(dir.put("short.bin", std::string(100, '\x11'))));
  // The image of 100 bytes fills offsets 0 to 99. The two bytes read here straddle its end: the
  // last one loaded, then flash that is still erased.
  EXPECT_EQ(d.readFlash(99, 2), (Bytes{0x11, 0xFF}));
  ASSERT_TRUE(d.writeFlash(0x8000, Bytes{0x42}));
  ASSERT_TRUE(d.saveImage(dir.wide("saved.bin")));
  const std::string saved = dir.read("saved.bin");
  ASSERT_EQ(saved.size(), o.capacity);
  EXPECT_EQ(saved[0x8000], '\x42');
  // The second device has the same options and so the same capacity, which lets the whole flash be
  // compared after the round trip through the file.
  SimDiskDevice again(o);
  ASSERT_TRUE(again.loadImage(dir.wide("saved.bin")));
  EXPECT_EQ(again.readFlash(0, o.capacity), d.readFlash(0, o.capacity));
  EXPECT_FALSE(d.writeFlash(o.capacity - 1, Bytes{1, 2})) << "nothing is written past the flash";
  // A read that crosses the end gives nothing at all, not the one byte that still lies inside the
  // flash.
  EXPECT_TRUE(d.readFlash(o.capacity - 1, 2).empty());
}

TEST(DiskMount, ServesAtAGivenFolderAndRemovesItOnlyWhenItMadeIt) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing folder" : "missing folder");
    // A new scratch folder for each turn, so that "drive" is really missing in the second one and
    // nothing is left over from the first.
    kr::test::ScratchDir dir;
    const fs::path folder = dir.file("drive");
    if (exists) fs::create_directory(folder);
    SimDiskDevice d(smallDevice());
    std::string whyNot;
    // The folder is passed by hand here, so the skip is written out: a machine that can't mount
    // skips the test, with the reason given, and doesn't fail it.
    if (!d.mount(folder.u16string(), whyNot)) GTEST_SKIP() << whyNot;
    EXPECT_EQ(rootOf(d), folder);
    EXPECT_TRUE(d.mounted());
    EXPECT_TRUE(fs::exists(folder / "set.dat"));
    d.unmount();
    EXPECT_FALSE(d.mounted());
    EXPECT_FALSE(fs::exists(folder / "set.dat"));
    // The folder must end up as it began: still there if it existed before the mount, gone if
    // mounting had created it.
    EXPECT_EQ(fs::is_directory(folder), exists);
  }
}

TEST(DiskMount, ServesInThePrivateTemporaryFolderAndRemovesItsFolder) {
  SimDiskDevice d(smallDevice());
  KR_MOUNT_OR_SKIP(d);
  // The path is kept for the check after the unmount, when the device no longer serves it.
  const fs::path root = rootOf(d);
  EXPECT_TRUE(fs::exists(root / "main.dat"));
  d.unmount();
  EXPECT_FALSE(fs::exists(root));
}

TEST(DiskMount, RefusesRecordSectorsOutsideTheFlash) {
  SimDiskDevice::Options o = smallDevice();
  o.capacity = 0x98000;  // the settings sector would start at the very end
  SimDiskDevice d(o);
  std::string whyNot;
  // This mount is expected to fail and the test has no skip, so the reason must name the record
  // sectors even on a machine that couldn't mount anyway.
  EXPECT_FALSE(d.mount(whyNot));
  EXPECT_NE(whyNot.find("record sectors"), std::string::npos) << whyNot;
  EXPECT_FALSE(d.mounted());
}

// ---- faults ----

TEST(DiskFaults, RefusedFrameShowsToTheWriterAndIsNotExecuted) {
  // A refusal can reach the writer in two ways: as an error, -1 with errno set, or as a count one
  // short of the 512 bytes of a frame, which is no error and leaves errno alone.
  struct Case {
    FrameRefusal how;
    ssize_t reported;  // what write() gives for the frame
    int error;
  };
  const Case cases[] = {{FrameRefusal::writeError, -1, EIO}, {FrameRefusal::shortWrite, 511, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    SimDiskDevice d(smallDevice());
    KR_MOUNT_OR_SKIP(d);
    // The 1 is how many frames pass before the refusal: the region start is taken and the data
    // frame after it is refused.
    d.refuseFrame(c.how, 1);
    // The file is opened with the plain system call, not through ChannelWriter, because the test
    // needs the exact count and errno of each write.
    const int fd = ::open((rootOf(d) / "temp.bin").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const auto start = kr::test::diskFrame(kr::sim::kDiskFrameRegionStart, kr::test::regionStart(0x1000, 4));
    const Bytes data = {1, 2, 3, 4};
    const auto piece = kr::test::diskFrame(kr::sim::kDiskFrameRegionData, data);
    EXPECT_EQ(::write(fd, start.data(), start.size()), 512);
    // A successful or short write doesn't reset errno, so it is cleared first. Otherwise the
    // expected 0 could be hidden by an older error.
    errno = 0;
    EXPECT_EQ(::write(fd, piece.data(), piece.size()), c.reported);
    EXPECT_EQ(errno, c.error);
    if (c.reported > 0) {
      // A writer that sends the rest of the frame after a short count gets an error: the device
      // never saw that frame start.
      errno = 0;
      EXPECT_EQ(::write(fd, piece.data() + c.reported, piece.size() - c.reported), -1);
      EXPECT_EQ(errno, EIO);
    }
    ::close(fd);
    // In the short write case three writes were made but only two frames are recorded: the single
    // byte left over, 512 - 511, doesn't count as a frame.
    ASSERT_EQ(d.frames().size(), 2u);
    EXPECT_TRUE(d.frames()[0].taken);
    EXPECT_FALSE(d.frames()[1].taken);

    // The refused data never reached the region: sent again in full, it commits.
    ChannelWriter channel(rootOf(d));
    // sendRegion begins again with a region start, so the half-open region from above doesn't get
    // in the way. The refusal was for one frame only and is used up by now.
    ASSERT_TRUE(channel.sendRegion(0x1000, data));
    EXPECT_EQ(d.readFlash(0x1000, 4), data);
  }
}

TEST(DiskFaults, DeviceVanishesAfterFrames) {
  kr::sim::SimRemovableBackend backend;
  SimDiskDevice d(smallDevice());
  backend.add(d);
  KR_MOUNT_OR_SKIP(d);
  const fs::path root = rootOf(d);
  d.vanishAfterFrames(2);
  {
    ChannelWriter channel(root);
    const Bytes finish(kr::settings::kDiskFinishBytes.begin(), kr::settings::kDiskFinishBytes.end());
    // Finish frames suit the count: each is complete in itself, needs no open region, and does not
    // make the device leave. Two are taken, then the disk is gone and the third fails.
    EXPECT_TRUE(channel.send(kr::sim::kDiskFrameFinish, finish));
    EXPECT_TRUE(channel.send(kr::sim::kDiskFrameFinish, finish));
    EXPECT_FALSE(channel.send(kr::sim::kDiskFrameFinish, finish));
    EXPECT_EQ(d.departure(), kr::sim::DiskDeparture::vanished);
    EXPECT_FALSE(d.present());
    EXPECT_FALSE(fs::exists(root / "set.dat")) << "the volume's files are gone";
    EXPECT_FALSE(readWhole(root / "main.dat").has_value());
    // An open made after the device has left must fail too, not just a write on the channel that
    // was already open.
    EXPECT_FALSE(ChannelWriter(root).isOpen());
    EXPECT_TRUE(backend.listVolumes().empty());
    EXPECT_FALSE(backend.isRemovableRoot(d.root()));
  }
  EXPECT_EQ(d.frames().size(), 2u) << "nothing reaches a device that has gone";
  // The mount itself outlives the disk: its folder is still there, empty and closed to new files,
  // until unmount takes it away.
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_FALSE(writeWhole(root / "after.txt", Bytes{1})) << "nothing can be written where the disk was";
  d.unmount();
  EXPECT_FALSE(fs::exists(root));
}

TEST(DiskFaults, MissingInformationFile) {
  for (const RecordFile& f : kRecordFiles) {
    SCOPED_TRACE(f.name);
    SimDiskDevice d(smallDevice());
    d.hideFile(f.name);
    KR_MOUNT_OR_SKIP(d);
    EXPECT_FALSE(fs::exists(rootOf(d) / f.name));
    EXPECT_FALSE(readWhole(rootOf(d) / f.name).has_value());
    int listed = 0;
    for (const auto& entry : fs::directory_iterator(rootOf(d))) {
      EXPECT_NE(entry.path().filename(), f.name);
      ++listed;
    }
    // A root normally lists four names, the three record files and temp.bin, so hiding one leaves
    // three.
    EXPECT_EQ(listed, 3) << "the other files are there";
  }
}

TEST(DiskFaults, ReadOnlyDiskRefusesEveryWrite) {
  SimDiskDevice::Options o = smallDevice();
  SimDiskDevice d(o);
  KR_MOUNT_OR_SKIP(d);
  // This file is made while writing is still allowed, so that the loop can also try to overwrite a
  // plain file that already exists.
  ASSERT_TRUE(writeWhole(rootOf(d) / "old.txt", Bytes{1}));
  d.setReadOnly(true);
  for (const char* name : {"set.dat", "main.dat", "temp.bin", "new.txt", "old.txt"}) {
    SCOPED_TRACE(name);
    errno = 0;
    // "wb" asks to truncate or create, so the refusal must come at the open, before any byte is
    // written: for record files, the frame channel, a new name and an old one alike.
    std::FILE* f = std::fopen((rootOf(d) / name).c_str(), "wb");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, EROFS);
    if (f != nullptr) std::fclose(f);
  }
  std::error_code error;
  EXPECT_FALSE(fs::remove(rootOf(d) / "old.txt", error));
  EXPECT_EQ(error, std::errc::read_only_file_system);
  EXPECT_FALSE(fs::exists(rootOf(d) / "new.txt"));
  EXPECT_EQ(readWhole(rootOf(d) / "set.dat"), Bytes(KR_SECTOR_SIZE, 0xFF)) << "reading still works";
  EXPECT_EQ(d.readFlash(o.settingsAddress, KR_SECTOR_SIZE), Bytes(KR_SECTOR_SIZE, 0xFF));
}

}  // namespace

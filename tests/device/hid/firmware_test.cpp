// Program lookup, and the boot and program writes into the simulated device.
#include "device/hid/firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory.h"
#include "package/cipher.h"
#include "package/package.h"
#include "sim_hid_fixture.h"

namespace {

using kr::package::modelCodeWord;

// An UpdatePackage assembled in memory, its images word-chain scrambled as a package stores them.
class TestPackage {
 public:
  // The package is created and freed through its own functions, and copying is deleted because two
  // copies would free the same package.
  TestPackage() : package_(KR_Package_new()) {}
  ~TestPackage() { KR_Package_free(package_); }
  TestPackage(const TestPackage&) = delete;
  TestPackage& operator=(const TestPackage&) = delete;

  // Starts from the defaults, so an empty `plain` leaves the image fields at theirs, which is
  // enough for the lookup tests. The entry goes into the package's list and the returned pointer
  // is just borrowed, for comparing with what a lookup finds.
  ProgramEntry* addProgram(const char* model, std::uint32_t layoutKind,
                           const std::vector<std::uint8_t>& plain = {}, bool scrambled = true) {
    auto* entry = static_cast<ProgramEntry*>(KR_Mem_alloc(sizeof(ProgramEntry)));
    KR_ProgramEntry_setDefaults(entry);
    entry->modelCode = modelCodeWord(model);
    entry->layoutKind = layoutKind;
    if (!plain.empty()) {
      entry->image = copyOf(plain, scrambled);
      entry->imageSize = static_cast<std::uint32_t>(plain.size());
      entry->imageScrambled = scrambled ? 1 : 0;
    }
    KR_List_push(package_->programEntries, entry);
    return entry;
  }

  void setBoot(const std::vector<std::uint8_t>& plain) {
    package_->bootImage = DataBlob{copyOf(plain, true), static_cast<std::uint32_t>(plain.size()), 1};
  }

  UpdatePackage* get() const { return package_; }

 private:
  // Scrambles in place, so the size stays that of the plain image. The scrambler carries state
  // from one call to the next; without the reset, an image would depend on those scrambled before
  // it.
  static std::uint8_t* copyOf(const std::vector<std::uint8_t>& plain, bool scramble) {
    auto* bytes = static_cast<std::uint8_t*>(KR_Mem_alloc(plain.size()));
    std::memcpy(bytes, plain.data(), plain.size());
    if (scramble) {
      KR_WordChain_resetScrambler();
      KR_WordChain_scramble(bytes, plain.size());
    }
    return bytes;
  }

  UpdatePackage* package_;
};

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  // Multiplying by 31 alone repeats every 256 bytes. Adding i >> 8 shifts each page by one, so
  // with seed 9 byte 0 is 9 and byte 256 is 10, and a page written to the wrong place is noticed.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
  return v;
}

TEST(FindProgram, SingleEntryServesAnyModelOfItsKind) {
  TestPackage p;
  const ProgramEntry* only = p.addProgram("AAAA", 0);
  EXPECT_EQ(KR_Package_findProgram(p.get(), 1, modelCodeWord("ZZZZ")), only);
  EXPECT_EQ(KR_Package_findProgram(p.get(), 0, 0), only);
  EXPECT_EQ(KR_Package_findProgram(p.get(), KR_LAYOUT_ANY, 0), only);
  // The kind still counts for a single entry: kind 2 finds nothing here even though the model is
  // the same.
  EXPECT_EQ(KR_Package_findProgram(p.get(), 2, modelCodeWord("AAAA")), nullptr);
}

TEST(FindProgram, SeveralEntriesMatchKindAndModel) {
  TestPackage p;
  const ProgramEntry* disk = p.addProgram("1234", 2);
  const ProgramEntry* first = p.addProgram("703J", 1);
  const ProgramEntry* exact = p.addProgram("703R", 0);
  const ProgramEntry* other = p.addProgram("1234", 0);
  // 703J and 703R serve each other, and list order decides between them: the earlier 703J entry
  // wins over the exact 703R one, although its kind is 1 and 0 was asked for.
  EXPECT_EQ(KR_Package_findProgram(p.get(), 0, modelCodeWord("703R")), first)
      << "703J comes first in the list";
  EXPECT_EQ(KR_Package_findProgram(p.get(), 1, modelCodeWord("1234")), other) << "map 0 and 1 are one kind";
  EXPECT_EQ(KR_Package_findProgram(p.get(), 2, modelCodeWord("1234")), disk);
  // With any layout allowed, the first "1234" in the list is taken, which is the one of kind 2.
  EXPECT_EQ(KR_Package_findProgram(p.get(), KR_LAYOUT_ANY, modelCodeWord("1234")), disk);
  EXPECT_EQ(KR_Package_findProgram(p.get(), 1, modelCodeWord("703J")), first);
  // A model code of 0 is no wildcard once there are several entries.
  EXPECT_EQ(KR_Package_findProgram(p.get(), 1, 0), nullptr);
  EXPECT_EQ(KR_Package_findProgram(p.get(), 1, modelCodeWord("9999")), nullptr);
  EXPECT_EQ(KR_Package_findProgram(nullptr, 1, modelCodeWord("703R")), nullptr);
  (void)exact;
}

TEST(FindProgram, EmptyPackageHasNone) {
  TestPackage p;
  EXPECT_EQ(KR_Package_findProgram(p.get(), KR_LAYOUT_ANY, 0), nullptr);
}

// The sink is a plain function without an object of its own, so the lines are kept in a static
// list. That list lives across tests, which is why the fixture empties it.
struct LogLines {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void sink(void*, const char* file, int, const char* function, int, int, const char* text) {
    lines().push_back(std::string(file) + "|" + function + "|" + text);
  }
};

class FirmwareTest : public SimHidTest {
 protected:
  FirmwareTest() {
    // The sink is global to the process; the destructor puts the previous one back so that later
    // tests do not log into this list.
    previousSink_ = KR_Log_sink.exchange(LogLines::sink);
    LogLines::lines().clear();
    placeMainSetting(KR_HID_SECOND_MAP, sampleRecord(modelCodeWord("CDP7")));
  }
  ~FirmwareTest() override { KR_Log_sink.store(previousSink_); }
  KR_LogSink previousSink_;
};

TEST_F(FirmwareTest, ProgramGoesBehindAFlagRecordOfItsPlainForm) {
  const auto image = pattern(5000, 9);
  TestPackage p;
  // A second entry makes the lookup go by model; a lone entry would be accepted for any model of
  // its kind.
  p.addProgram("XXXX", 2, pattern(300, 1));
  p.addProgram("CDP7", 0, image);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(KR_MachineHid_writeProgram(session, p.get()), 0);
  const std::uint8_t* flash = device_.flash().data();
  auto word = [&](std::uint32_t at) {
    // The top byte is widened before the shift, since shifting a promoted int by 24 could run into
    // its sign bit.
    return flash[at] | flash[at + 1] << 8 | flash[at + 2] << 16 | std::uint32_t{flash[at + 3]} << 24;
  };
  EXPECT_EQ(word(0x8000), KR_RECORD_MAGIC);
  EXPECT_EQ(word(0x8004), 5000u);
  // The sum is over the plain bytes, although the package holds the image scrambled.
  EXPECT_EQ(word(0x8008), KR_Mem_byteSum(image.data(), image.size()));
  // The flag record is 12 bytes long, from 0x8000 to 0x800B, and the byte behind it is still
  // erased.
  EXPECT_EQ(flash[0x800C], 0xFF);
  EXPECT_EQ(std::memcmp(flash + 0x9000, image.data(), image.size()), 0) << "the device descrambled it";
  const auto& log = LogLines::lines();
  // Exactly two lines, the flag record before the image; 0x1388 is 5000. The list was emptied
  // before connect(), so connecting logs nothing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "KR_MachineHid|KR_MachineHid_writeProgram|write app flag data[0x8000][0xC]");
  EXPECT_EQ(log[1], "KR_MachineHid|KR_MachineHid_writeProgram|write app data[0x9000][0x1388]");
  const auto& cmds = device_.commands();
  EXPECT_EQ(cmds[cmds.size() - 1].flag, 1);
  EXPECT_EQ(cmds[cmds.size() - 2].flag, 1);
}

TEST_F(FirmwareTest, PlainProgramImageIsSummedAsItIs) {
  const auto image = pattern(1024, 3);
  TestPackage p;
  p.addProgram("CDP7", 1, image, false);
  p.addProgram("OTHR", 1, image, false);
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(KR_MachineHid_writeProgram(session, p.get()), 0);
  EXPECT_EQ(std::memcmp(device_.flash().data() + 0x9000, image.data(), image.size()), 0);
  // A plain image is sent with w3 at 0, whereas the scrambled boot image further down has its full
  // length there.
  EXPECT_EQ(device_.commands().back().w3, 0u);
}

TEST_F(FirmwareTest, ProgramWriteCodes) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  TestPackage none;
  // Two entries are needed here: a single one of this kind would be found whatever its model.
  none.addProgram("AAAA", 1, pattern(256, 1));
  none.addProgram("BBBB", 1, pattern(256, 1));
  EXPECT_EQ(KR_MachineHid_writeProgram(session, none.get()), KR_PROGRAM_NOT_IN_PACKAGE);
  TestPackage p;
  p.addProgram("CDP7", 1, pattern(4096, 1));
  p.addProgram("BBBB", 1, pattern(256, 1));
  // Both steps give the same code, so a caller cannot tell from it whether the flag record or the
  // image failed.
  for (std::size_t step : {0u, 1u}) {  // the flag record, the image
    SCOPED_TRACE(step);
    device_.injectFault(kr::sim::HidFault::badStatus, step);
    EXPECT_EQ(KR_MachineHid_writeProgram(session, p.get()), KR_PROGRAM_WRITE_FAILED);
  }
}

TEST_F(FirmwareTest, BootImageUpTo0x8000BytesIsWrittenScrambledAtZero) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  // 0x8000 bytes are 128 pages of 256 bytes, the 128 expected in w2. The image then ends right
  // below 0x8000, where the program's flag record starts, so a longer one would run into it.
  const auto boot = pattern(0x8000, 5);
  TestPackage p;
  p.setBoot(boot);
  const std::size_t before = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeBoot(p.get(), session), 0);
  ASSERT_EQ(device_.commands().size(), before + 1);
  EXPECT_EQ(device_.commands().back().w2, 128u);
  EXPECT_EQ(device_.commands().back().w3, 0x8000u);
  EXPECT_EQ(device_.commands().back().flag, 0);
  EXPECT_EQ(std::memcmp(device_.flash().data(), boot.data(), boot.size()), 0);
  EXPECT_EQ(LogLines::lines().back(), "KR_MachineHid|KR_MachineHid_writeBoot|write boot data[0x0][0x8000]");
}

TEST_F(FirmwareTest, OversizedBootImageIsRefusedBeforeAnyTransfer) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  TestPackage p;
  p.setBoot(pattern(0x8001, 5));
  // The result is 1 for a refused size and for a failed transfer alike, so the unchanged report
  // count is what shows that nothing was sent.
  const std::uint64_t before = device_.reportsExchanged();
  EXPECT_EQ(KR_MachineHid_writeBoot(p.get(), session), 1);
  EXPECT_EQ(device_.reportsExchanged(), before);
  EXPECT_TRUE(LogLines::lines().empty());
  device_.injectFault(kr::sim::HidFault::noReply);
  // Shrinking the size gets the same image past the length check, so this time the missing reply
  // is what fails the write.
  p.get()->bootImage.size = 0x100;
  EXPECT_EQ(KR_MachineHid_writeBoot(p.get(), session), 1);
}

}  // namespace

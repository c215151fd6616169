// The packet layer and the block transfers against the simulated device.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "device/hid/link.h"
#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/cipher.h"
#include "sim_hid_fixture.h"

namespace {

// Assembles the word byte by byte, low byte first, so the checks do not depend on the byte order
// or alignment of the machine running the test. The top byte is widened to unsigned before its
// shift, because 0x80 or more moved up by 24 bits would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// The packet under test is 27 bytes: command, the value 0x17, two words at 2 and 6, a third at 10,
// the flag at 14, a fourth word at 15, the tag at 19 and the sum at 23. Words are stored low byte
// first.
TEST(HidPacket, FinishPacketCarriesGuardsTagAndByteSum) {
  const auto p =
      KR_HidPacket_encode(HID_CMD_FINISH, kr::settings::kHidGuard1, kr::settings::kHidGuard2, 0, 0, 0);
  EXPECT_EQ(p[0], 0xF4);
  EXPECT_EQ(p[1], 0x17);
  EXPECT_EQ(le32(&p[2]), kr::settings::kHidGuard1);
  EXPECT_EQ(le32(&p[6]), kr::settings::kHidGuard2);
  // Offsets 10 to 18 are the third word, the flag byte and the fourth word, which were passed as 0
  // here.
  for (int i = 10; i < 19; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(std::string(p.begin() + 19, p.begin() + 23), "HIDC");
  // The sum covers the 23 bytes in front of it, command and tag included, and leaves itself out.
  std::uint32_t sum = 0;
  for (int i = 0; i < 23; ++i) sum += p[i];
  EXPECT_EQ(le32(&p[23]), sum);
}

TEST(HidPacket, AnyNonZeroFlagIsSentAsOne) {
  // The five arguments after the command are w1, w2, w3, flag and w4, so 7 is the flag. It lands
  // at offset 14, after three words that start at 2.
  EXPECT_EQ(KR_HidPacket_encode(HID_CMD_READ, 1, 2, 3, 7, 4)[14], 1);
  EXPECT_EQ(KR_HidPacket_encode(HID_CMD_READ, 1, 2, 3, 0, 4)[14], 0);
}

class HidLinkTest : public SimHidTest {};

// The simulated device answers with a bad status in each case; what differs is the boot version
// held by the link. At 1045 the reply still passes, at 1046 it fails, which pins the boundary from
// both sides.
TEST_F(HidLinkTest, NonZeroStatusCountsOnlyFromBootVersion1046) {
  struct Case {
    std::uint32_t linkBootVersion;
    int expected;
  };
  for (const Case c : {Case{0, 1}, Case{1045, 1}, Case{1046, 0}, Case{2000, 0}}) {
    SCOPED_TRACE(c.linkBootVersion);
    DeviceLink* link = openLink(c.linkBootVersion);
    device_.injectFault(kr::sim::HidFault::badStatus);
    HidPacket reply{};
    // Sending and judging are separate steps: 1 here says only that the request went out, and the
    // injected fault first shows when the reply is checked.
    EXPECT_EQ(KR_Hid_sendPacket(link, HID_CMD_PING, 0, kr::settings::kHidGuard2, 0, 0, 0), 1);
    EXPECT_EQ(KR_Hid_checkReply(link, &reply), c.expected);
    // A filled reply is no proof of success, so callers have to go by the return value of
    // KR_Hid_checkReply.
    EXPECT_NE(reply.w1, 0u) << "the reply is handed over before its status is judged";
    KR_DeviceLink_free(link_);
    // Cleared at once so that nothing running later, the next pass or the teardown, reaches the
    // freed link through this pointer.
    link_ = nullptr;
  }
}

// The link's boot version is 0, so the status word does not count and a failure can only come from
// the size or checksum test.
TEST_F(HidLinkTest, CorruptSizeOrChecksumFailsEvenWithStatusZero) {
  for (auto fault : {kr::sim::HidFault::badSize, kr::sim::HidFault::badChecksum}) {
    DeviceLink* link = openLink(0);
    device_.injectFault(fault);
    EXPECT_EQ(KR_Hid_ping(link), 0);
    // An injected fault spoils one exchange. The second ping on the same link shows that nothing
    // of the bad reply is left behind to upset the next one.
    EXPECT_EQ(KR_Hid_ping(link), 1) << "the next exchange starts afresh";
    KR_DeviceLink_free(link_);
    link_ = nullptr;
  }
}

TEST_F(HidLinkTest, QueriesReturnTheReplyValue) {
  DeviceLink* link = openLink();
  EXPECT_EQ(KR_Hid_getBootVersion(link), 1046u);
  EXPECT_EQ(KR_Hid_getCapacity(link), device_.options().capacity);
  device_.injectFault(kr::sim::HidFault::noReply);
  // A failed query returns 0, the same type as a real value, so callers have to treat 0 as no
  // answer.
  EXPECT_EQ(KR_Hid_getCapacity(link), 0u);
}

// Each call breaks one rule and keeps the other, so the code tells which check stopped it:
// addresses and lengths of reads and writes go in 256-byte units, erases in 4096-byte sectors.
TEST_F(HidLinkTest, MisalignedTransfersSendNothing) {
  DeviceLink* link = openLink(1046);
  std::vector<std::uint8_t> buffer(0x1000);
  // 6000 is one sector of 4096 plus 1904, so it is not a whole number of sectors.
  EXPECT_EQ(KR_Hid_erase(link, 0x16000, 6000), HID_ERR_LENGTH);
  // 0x16080 lies 128 bytes past a 256-byte boundary, while the length of 256 is valid.
  EXPECT_EQ(KR_Hid_read(link, 0x16080, buffer.data(), 256, 0), HID_ERR_ADDRESS);
  EXPECT_EQ(KR_Hid_write(link, 0x16080, buffer.data(), 256, 0, 0, 0), HID_ERR_ADDRESS);
  // 300 leaves 44 bytes over after one 256-byte unit.
  EXPECT_EQ(KR_Hid_read(link, 0x16000, buffer.data(), 300, 0), HID_ERR_LENGTH);
  EXPECT_EQ(KR_Hid_write(link, 0x16000, buffer.data(), 300, 0, 0, 0), HID_ERR_LENGTH);
  // The arguments are checked before the command goes out, so a rejected transfer cannot leave the
  // device waiting for data.
  EXPECT_EQ(device_.reportsExchanged(), 0u);
}

TEST_F(HidLinkTest, ClosedLinkFailsEveryOperation) {
  // The link has no transport attached. Addresses and lengths below are well aligned, so the calls
  // pass the argument checks and fail at the send itself.
  DeviceLink* link = KR_DeviceLink_new(nullptr, nullptr);
  std::uint8_t buffer[256];
  EXPECT_EQ(KR_Hid_sendPacket(link, HID_CMD_PING, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(KR_Hid_read(link, 0, buffer, 256, 0), HID_ERR_SEND);
  EXPECT_EQ(KR_Hid_erase(link, 0, 4096), HID_ERR_SEND);
  EXPECT_EQ(KR_Hid_ping(link), 0);
  KR_DeviceLink_free(link);
}

TEST_F(HidLinkTest, EraseClearsWholeSectors) {
  DeviceLink* link = openLink(1046);
  // Three sectors, 0x1F000 to 0x21FFF, are zeroed and only the middle one is erased. The bytes
  // directly before and after it must stay 0, which catches an erase that is one sector too wide.
  std::fill(device_.flash().begin() + 0x1F000, device_.flash().begin() + 0x22000, 0x00);
  EXPECT_EQ(KR_Hid_erase(link, 0x20000, 0x1000), HID_OK);
  EXPECT_EQ(device_.flash()[0x1FFFF], 0x00);
  EXPECT_EQ(device_.flash()[0x20000], 0xFF);
  EXPECT_EQ(device_.flash()[0x20FFF], 0xFF);
  EXPECT_EQ(device_.flash()[0x21000], 0x00);
}

// Collects the link's observer calls. The function is static so that it fits a plain function
// pointer, and the object comes back through the user pointer that was registered beside it.
struct Observed {
  std::vector<std::array<std::uint32_t, 3>> events;
  static void record(void* user, int event, std::uint32_t count, std::uint32_t value) {
    static_cast<Observed*>(user)->events.push_back({static_cast<std::uint32_t>(event), count, value});
  }
};

TEST_F(HidLinkTest, ReadStreamsReportsAndTellsTheObserver) {
  DeviceLink* link = openLink(1046);
  Observed seen;
  link->observer = Observed::record;
  link->observerUser = &seen;
  // The values wrap at 256, so the 512 bytes hold 0 to 255 twice.
  std::iota(device_.flash().begin() + 0x4000, device_.flash().begin() + 0x4200, 0);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_EQ(KR_Hid_read(link, 0x4000, buffer.data(), 512, 1), HID_OK);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), device_.flash().begin() + 0x4000));
  // 512 bytes travel as eight 64-byte reports, and each gives one step. The start event carries
  // the total of 512; a step carries its own 64 bytes and the running total, from 64 up to 512.
  ASSERT_EQ(seen.events.size(), 10u);  // start, eight steps, end
  EXPECT_EQ(seen.events.front(), (std::array<std::uint32_t, 3>{0, 0, 512}));
  EXPECT_EQ(seen.events[1], (std::array<std::uint32_t, 3>{1, 64, 64}));
  EXPECT_EQ(seen.events[8], (std::array<std::uint32_t, 3>{1, 64, 512}));
  EXPECT_EQ(seen.events.back()[0], 2u);
  // The last argument of KR_Hid_read travels to the device as the command's flag.
  EXPECT_EQ(device_.commands().back().flag, 1);
}

// The session call accepts a length that KR_Hid_read would reject and rounds it up: 300 becomes
// 512 bytes on the wire. The caller's buffer holds only 300, so the other 212 bytes must not be
// copied into it.
TEST_F(HidLinkTest, ReadBlockOfAnyLengthReadsWholeUnits) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  std::iota(device_.flash().begin() + 0x30000, device_.flash().begin() + 0x30200, 7);
  const std::uint64_t before = device_.reportsExchanged();
  std::vector<std::uint8_t> out(300, 0);
  ASSERT_EQ(KR_MachineHid_readBlock(session, 0x30000, out.data(), 300, 0), 1);
  EXPECT_EQ(device_.commands().back().w2, 2u) << "two 256-byte units";
  EXPECT_EQ(device_.reportsExchanged() - before, 1u + 8u + 1u) << "command, eight data reports, reply";
  EXPECT_TRUE(std::equal(out.begin(), out.end(), device_.flash().begin() + 0x30000));
}

TEST_F(HidLinkTest, PlainBlockIsPaddedWithFFAndCheckedOverTheWholeBlock) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  std::vector<std::uint8_t> data(300);
  std::iota(data.begin(), data.end(), 1);
  ASSERT_EQ(KR_MachineHid_writeBlock(0, 300, session, 0x40000, data.data(), 0), 1);
  const SimHidCommand& cmd = device_.commands().back();
  EXPECT_EQ(cmd.w2, 2u);
  EXPECT_EQ(cmd.w3, 0u);
  // 300 bytes round up to 512, which leaves 212 padding bytes of 0xFF. They are sent too, so they
  // add 212 * 255 = 54060 to the sum of the data.
  EXPECT_EQ(cmd.w4, KR_Mem_byteSum(data.data(), 300) + 212u * 255u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), device_.flash().begin() + 0x40000));
  EXPECT_TRUE(std::all_of(device_.flash().begin() + 0x40000 + 300, device_.flash().begin() + 0x40200,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

// The caller hands over scrambled bytes, yet the device ends up with the plain ones. The checksum
// has to match what is stored, not what crosses the wire.
TEST_F(HidLinkTest, ScrambledBlockIsSentAsItIsAndStoredDescrambled) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  std::vector<std::uint8_t> plain(300);
  std::iota(plain.begin(), plain.end(), 3);
  std::vector<std::uint8_t> scrambled = plain;
  // Scrambling starts from the reset state, so the block can be undone without knowing what was
  // scrambled before it.
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(scrambled.data(), scrambled.size());
  // Without this check the test would also pass if scrambling changed nothing and nobody
  // descrambled.
  ASSERT_NE(scrambled, plain);
  ASSERT_EQ(KR_MachineHid_writeBlock(1, 300, session, 0x50000, scrambled.data(), 1), 1);
  const SimHidCommand& cmd = device_.commands().back();
  // For a scrambled block w3 carries the unpadded length, where a plain block sends 0. The padding
  // behind byte 300 is stored as 0xFF, so it must stay outside the descrambling.
  EXPECT_EQ(cmd.w3, 300u);
  // writeBlock receives only scrambled data, so it has to work out the sum of the plain bytes
  // itself before adding the padding.
  EXPECT_EQ(cmd.w4, KR_Mem_byteSum(plain.data(), 300) + 212u * 255u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), device_.flash().begin() + 0x50000));
  EXPECT_EQ(device_.flash()[0x50000 + 300], 0xFF);
}

TEST_F(HidLinkTest, DeviceRefusesABlockWhoseChecksumDoesNotMatch) {
  DeviceLink* link = openLink(1046);
  std::vector<std::uint8_t> data(256, 0x11);
  // The bytes sum to 256 * 17 = 4352 and the command announces 4353. The mismatch can show only
  // after all data has been sent, hence the reply code and not the data code.
  EXPECT_EQ(KR_Hid_write(link, 0x60000, data.data(), 256, 0, 0, KR_Mem_byteSum(data.data(), 256) + 1),
            HID_ERR_REPLY);
  EXPECT_EQ(device_.flash()[0x60000], 0xFF);
}

// These session calls answer 1 or 0 and do not pass on the link's error codes. An empty write
// counts as a failure, not as a success with nothing to do.
TEST_F(HidLinkTest, BlockOperationsRejectWhatTheyCannotSend) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  std::uint8_t data[16] = {};
  EXPECT_EQ(KR_MachineHid_writeBlock(0, 16, session, 0x40010, data, 0), 0);
  EXPECT_EQ(KR_MachineHid_writeBlock(0, 0, session, 0x40000, data, 0), 0);
  EXPECT_EQ(KR_MachineHid_writeBlock(0, 16, session, 0x40000, nullptr, 0), 0);
  // 0xFFFFFFF0 + 255 wraps to 0xEF in 32 bits, so rounding up to a 256-byte unit would give length
  // 0.
  EXPECT_EQ(KR_MachineHid_readBlock(session, 0, data, 0xFFFFFFF0u, 0), 0) << "rounding would overflow";
  EXPECT_EQ(KR_MachineHid_readBlock(nullptr, 0, data, 16, 0), 0);
}

// The transfer codes: each fault at the command, during the data, and at the final reply.
TEST_F(HidLinkTest, TransferFaultsGiveTheirCodes) {
  using kr::sim::HidFault;
  struct Case {
    const char* name;
    std::uint8_t command;
    HidFault fault;
    // Counts the command report too. In a 512-byte read, 0 loses the command, 3 lets the command
    // and two data reports through, and 9 lets the command and all eight data reports through but
    // not the reply.
    int vanishAfterReports;  // -1: stays
    int expected;
  };
  // An erase has no data phase, and a missing or bad reply to it gives HID_ERR_DATA. A read that
  // gets no answer at all already fails on its first data report, so it gives HID_ERR_DATA as
  // well; a reply that arrives but is wrong gives HID_ERR_REPLY.
  const Case cases[] = {
      {"erase lost reply", HID_CMD_ERASE, HidFault::noReply, -1, HID_ERR_DATA},
      {"erase bad checksum", HID_CMD_ERASE, HidFault::badChecksum, -1, HID_ERR_DATA},
      {"erase bad status", HID_CMD_ERASE, HidFault::badStatus, -1, HID_ERR_DATA},
      {"erase device gone", HID_CMD_ERASE, HidFault::none, 0, HID_ERR_SEND},
      {"read unanswered", HID_CMD_READ, HidFault::noReply, -1, HID_ERR_DATA},
      {"read bad size", HID_CMD_READ, HidFault::badSize, -1, HID_ERR_REPLY},
      {"read bad checksum", HID_CMD_READ, HidFault::badChecksum, -1, HID_ERR_REPLY},
      {"read bad status", HID_CMD_READ, HidFault::badStatus, -1, HID_ERR_REPLY},
      {"read device gone", HID_CMD_READ, HidFault::none, 0, HID_ERR_SEND},
      {"read gone mid-data", HID_CMD_READ, HidFault::none, 3, HID_ERR_DATA},
      {"read gone before reply", HID_CMD_READ, HidFault::none, 9, HID_ERR_REPLY},
      {"write lost reply", HID_CMD_WRITE, HidFault::noReply, -1, HID_ERR_REPLY},
      {"write bad size", HID_CMD_WRITE, HidFault::badSize, -1, HID_ERR_REPLY},
      {"write bad status", HID_CMD_WRITE, HidFault::badStatus, -1, HID_ERR_REPLY},
      {"write gone mid-data", HID_CMD_WRITE, HidFault::none, 4, HID_ERR_DATA},
  };
  std::vector<std::uint8_t> buffer(512, 0x5A);
  // The correct sum is passed along, so a write can fail only through the injected fault.
  const std::uint32_t sum = KR_Mem_byteSum(buffer.data(), buffer.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the unplug at the end of the previous pass, and a disconnect that a case brought
    // about itself.
    device_.plugIn();
    // 1046 is the lowest version at which the bad-status cases can fail.
    DeviceLink* link = openLink(1046);
    device_.injectFault(c.fault);
    if (c.vanishAfterReports >= 0)
      device_.disconnectAfterReports(static_cast<std::uint64_t>(c.vanishAfterReports));
    int result = 1;
    if (c.command == HID_CMD_ERASE) result = KR_Hid_erase(link, 0x70000, 0x1000);
    if (c.command == HID_CMD_READ) result = KR_Hid_read(link, 0x70000, buffer.data(), 512, 0);
    if (c.command == HID_CMD_WRITE) result = KR_Hid_write(link, 0x70000, buffer.data(), 512, 0, 0, sum);
    EXPECT_EQ(result, c.expected);
    KR_DeviceLink_free(link_);
    link_ = nullptr;
    device_.unplug();
  }
}

}  // namespace

// What the simulated HID device does in answer to the tool, as the real firmware must.
#include "sim/hid_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/hid/link.h"
#include "device/machine.h"
#include "device/records.h"
#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/cipher.h"
#include "scratch_dir.h"

namespace {

using kr::sim::SimHidDevice;

// Gives each test a plugged-in simulated device and a link attached to it through the real HID
// calls, so that both sides of the exchange are exercised. The boot version is a parameter for
// fixtures of older firmware.
class SimDeviceTest : public ::testing::Test {
 protected:
  explicit SimDeviceTest(std::uint32_t bootVersion = 1046) : device_(options(bootVersion)) {
    backend_.add(device_);
    link_ = KR_DeviceLink_new(nullptr, nullptr);
    KR_DeviceLink_attach(link_, KR_Hid_open(device_.options().path.c_str()));
    // Set by hand because no version query is made here. The link judges replies by this number,
    // so it has to agree with the device unless a test sets them apart on purpose.
    link_->bootVersion = bootVersion;
  }
  // The link is freed in the destructor's body, while the device and the backend it talks through
  // still exist.
  ~SimDeviceTest() override { KR_DeviceLink_free(link_); }

  // Static because it is called while device_ is still being built. The wait of 5 ms keeps tests
  // in which no answer comes short.
  static SimHidDevice::Options options(std::uint32_t bootVersion) {
    SimHidDevice::Options o;
    o.capacity = 1u << 20;
    o.bootVersion = bootVersion;
    o.unansweredWaitMs = 5;
    return o;
  }

  // Sends one packet with the two words given and the other arguments zero, then reads and judges
  // the reply. The packet is returned even if the check fails, so a test can look at a rejected
  // reply; passed may be null when the verdict doesn't matter.
  HidPacket exchange(std::uint8_t cmd, std::uint32_t w1, std::uint32_t w2, int* passed = nullptr) {
    HidPacket reply{};
    EXPECT_EQ(KR_Hid_sendPacket(link_, cmd, w1, w2, 0, 0, 0), 1);
    const int ok = KR_Hid_checkReply(link_, &reply);
    if (passed != nullptr) *passed = ok;
    return reply;
  }

  // Members are built in this order and destroyed in reverse, so the device outlives the backend
  // that it was added to.
  SimHidDevice device_;
  kr::sim::SimHidBackend backend_;
  DeviceLink* link_;
};

TEST_F(SimDeviceTest, GuardedCommandsNeedBothGuardWords) {
  const std::uint32_t g1 = kr::settings::kHidGuard1, g2 = kr::settings::kHidGuard2;
  struct Case {
    std::uint8_t cmd;
    std::uint32_t w1, w2;
    int passes;
  };
  // A single wrong bit in either word is enough for a refusal, and so is the right pair in the
  // wrong order. Ping is judged by its second word, here with 0 as the first. 0xF5 fails even with
  // both words right.
  const Case cases[] = {{HID_CMD_FINISH, g1, g2, 1},
                        {HID_CMD_FINISH, g1 ^ 1, g2, 0},
                        {HID_CMD_DECLINE, g1, g2 ^ 1, 0},
                        {HID_CMD_GET_CAPACITY, g2, g1, 0},
                        {HID_CMD_PING, 0, g2, 1},
                        {HID_CMD_PING, 0, g1, 0},
                        {0xF5, g1, g2, 0}};
  for (const Case& c : cases) {
    // The command is a byte and would be printed as a character, so it is turned into an int for
    // the trace.
    SCOPED_TRACE(int(c.cmd));
    int passed = -1;
    exchange(c.cmd, c.w1, c.w2, &passed);
    EXPECT_EQ(passed, c.passes);
  }
  EXPECT_EQ(exchange(HID_CMD_GET_CAPACITY, g1, g2).w2, 1u << 20);
  EXPECT_EQ(exchange(HID_CMD_GET_BOOT_VERSION, g1, g2).w2, 1046u);
}

TEST_F(SimDeviceTest, TransfersOutsideTheFlashAreRefused) {
  std::vector<std::uint8_t> block(4096, 0);
  EXPECT_EQ(KR_Hid_erase(link_, 1u << 20, 4096), HID_ERR_DATA);
  // The transfer begins 256 bytes before the end and is 512 long, so its first half would fit. It
  // is refused all the same, and the write below likewise.
  EXPECT_EQ(KR_Hid_read(link_, (1u << 20) - 256, block.data(), 512, 0), HID_ERR_REPLY);
  EXPECT_EQ(KR_Hid_write(link_, (1u << 20) - 256, block.data(), 512, 0, 0, 0), HID_ERR_REPLY);
  EXPECT_EQ(KR_Hid_ping(link_), 1) << "the device still answers afterwards";
}

TEST_F(SimDeviceTest, ScrambledBlockIsCheckedInItsDescrambledForm) {
  std::vector<std::uint8_t> plain(512);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> sent = plain;
  // Scrambling goes on from a running state, so it is reset first. Otherwise the bytes would
  // depend on what was scrambled before this test.
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(sent.data(), sent.size());
  const std::uint32_t plainSum = KR_Mem_byteSum(plain.data(), plain.size());
  const std::uint32_t sentSum = KR_Mem_byteSum(sent.data(), sent.size());
  // If the two sums happened to be equal, the writes below couldn't show which one the device
  // checks. The plain sum is 65280: i * 13 runs through all 256 byte values twice, 2 * 32640.
  ASSERT_NE(plainSum, sentSum);
  EXPECT_EQ(KR_Hid_write(link_, 0x1000, sent.data(), 512, 512, 0, sentSum), HID_ERR_REPLY);
  EXPECT_EQ(device_.flash()[0x1000], 0xFF) << "a refused block is not stored";
  // The bytes are the same as in the refused write; only the sum has changed to that of the plain
  // data, and it is the plain data that ends up in the flash.
  EXPECT_EQ(KR_Hid_write(link_, 0x1000, sent.data(), 512, 512, 0, plainSum), HID_OK);
  EXPECT_EQ(std::memcmp(device_.flash().data() + 0x1000, plain.data(), plain.size()), 0);
}

TEST_F(SimDeviceTest, UnpluggedDeviceTakesNoReportsAndOldConnectionsStayDead) {
  device_.unplug();
  EXPECT_EQ(KR_Hid_ping(link_), 0);
  EXPECT_TRUE(backend_.listInterfaces().empty());
  device_.plugIn();
  // Plugging the device in again does not revive the connection opened before. The link works only
  // after a newly opened one is attached.
  EXPECT_EQ(KR_Hid_ping(link_), 0);
  KR_DeviceLink_attach(link_, KR_Hid_open(device_.options().path.c_str()));
  EXPECT_EQ(KR_Hid_ping(link_), 1);
}

class OldFirmwareTest : public SimDeviceTest {
 protected:
  // 1045 is one below the fixture's default of 1046, so the pair of fixtures stands on either side
  // of the change in the replies.
  OldFirmwareTest() : SimDeviceTest(1045) {}
};

TEST_F(OldFirmwareTest, RepliesCarryNoStatusWord) {
  link_->bootVersion = 1046;  // judge the replies as a newer device's would be
  int passed = -1;
  const HidPacket r =
      exchange(HID_CMD_GET_BOOT_VERSION, kr::settings::kHidGuard1, kr::settings::kHidGuard2, &passed);
  // The first word is just the guard word sent back. Judged as a reply of version 1046, it fails
  // the check, although the second word holds the right answer.
  EXPECT_EQ(r.w1, kr::settings::kHidGuard1);
  EXPECT_EQ(r.w2, 1045u);
  EXPECT_EQ(passed, 0);
}

// A paced device takes its time per report like a real link: a block read and write of 16 KiB
// (each one 256 reports and its answers) take no less than their reports' slots. Only the lower
// bound is asserted: a loaded machine may take longer, never shorter.
TEST(PacedSimDevice, EveryReportTakesAtLeastItsSlot) {
  SimHidDevice::Options o;
  o.capacity = 1u << 20;
  o.reportMicroseconds = 400;
  SimHidDevice device(o);
  kr::sim::SimHidBackend backend;
  backend.add(device);
  DeviceLink* link = KR_DeviceLink_new(nullptr, nullptr);
  KR_DeviceLink_attach(link, KR_Hid_open(device.options().path.c_str()));
  link->bootVersion = o.bootVersion;
  std::vector<std::uint8_t> written(16 * 1024);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> read(written.size());

  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t reportsBefore = device.reportsExchanged();
  EXPECT_EQ(KR_Hid_write(link, 0x10000, written.data(), static_cast<std::uint32_t>(written.size()), 0, 0,
                         KR_Mem_byteSum(written.data(), written.size())),
            HID_OK);
  EXPECT_EQ(KR_Hid_read(link, 0x10000, read.data(), static_cast<std::uint32_t>(read.size()), 0), HID_OK);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::uint64_t reports = device.reportsExchanged() - reportsBefore;
  KR_DeviceLink_free(link);

  EXPECT_EQ(read, written) << "pacing changes nothing that is transferred";
  EXPECT_GE(reports, 2u * written.size() / 64);
  EXPECT_GE(took, std::chrono::microseconds(reports * o.reportMicroseconds))
      << reports << " reports in " << std::chrono::duration_cast<std::chrono::microseconds>(took).count()
      << " us";
}

TEST(SimFlashImage, LoadsAndSavesTheFlash) {
  kr::test::ScratchDir dir;
  SimHidDevice::Options o;
  o.capacity = 64 * 1024;
  SimHidDevice device(o);
  EXPECT_FALSE(device.loadImage(dir.wide("missing.bin")));
  const std::u16string shortImage = dir.put("short.bin", std::string(100, '\x11'));
  ASSERT_TRUE(device.loadImage(shortImage));
  EXPECT_EQ(device.flash()[99], 0x11);
  EXPECT_EQ(device.flash()[100], 0xFF);
  // flash() gives access to the device's own memory, so this changes what saveImage writes out.
  device.flash()[0x8000] = 0x42;
  ASSERT_TRUE(device.saveImage(dir.wide("saved.bin")));
  const std::string saved = dir.read("saved.bin");
  ASSERT_EQ(saved.size(), o.capacity);
  EXPECT_EQ(saved[0x8000], '\x42');
  SimHidDevice again(o);
  ASSERT_TRUE(again.loadImage(dir.wide("saved.bin")));
  EXPECT_EQ(again.flash(), device.flash());
}

// Runs the command through the shell and collects its standard output only. The status is what
// pclose gives, 0 for a program that ended with 0; it is left as it was if the command couldn't be
// started.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

TEST(CliInfo, DescribesASimulatedDeviceFromItsFlashImage) {
  kr::test::ScratchDir dir;
  std::string image(8u << 20, '\xFF');
  MainSetting r{};
  r.modelCode = 'C' | 'D' << 8 | 'P' << 16 | '7' << 24;
  r.magic = KR_RECORD_MAGIC;
  r.regionFlagOff = 1;
  r.gpsAddress = 0x300000;
  r.gpsSize = 0x100000;
  r.gpsVersion = 1709251200;  // 2024-03-01
  r.voiceAddress = 0x200000;
  r.voiceSize = 0x80000;
  std::uint8_t aux[KR_AUX_AREA_SIZE] = {};
  const auto sector =
      KR_Record_buildMainSector(r, nullptr, std::span<const std::uint8_t, KR_AUX_AREA_SIZE>(aux));
  image.replace(0x1E000, sector.size(), reinterpret_cast<const char*>(sector.data()), sector.size());
  image.replace(0x1F000, 5, "Owner");
  dir.put("flash.bin", image);

  const std::string cli = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
  int status = -1;
  const std::string out =
      run(cli + " info --json --simulate --sim-report-us 0 --sim-boot-version 1050 --sim-flash '" +
              dir.file("flash.bin").string() + "'",
          status);
  ASSERT_EQ(status, 0) << out;
  const auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["modelCode"], "CDP7");
  EXPECT_EQ(j["bootVersion"], 1050);
  EXPECT_EQ(j["flashSize"], 8u << 20);
  EXPECT_EQ(j["map"], "second");
  EXPECT_EQ(j["clientName"], "Owner");
  EXPECT_EQ(j["versions"]["gps"], "2024-03-01");
  EXPECT_EQ(j["versions"]["voice"], "") << "an erased region has no version";
  bool gpsListed = false;
  for (const auto& region : j["regions"]) {
    if (region["name"] == "gps") gpsListed = region["address"] == 0x300000 && region["size"] == 0x100000;
  }
  EXPECT_TRUE(gpsListed);

  const std::string blank = run(
      cli + " info --simulate --sim-report-us 0 --sim-flash '" + dir.file("none.bin").string() + "'", status);
  EXPECT_EQ(status, 0) << blank;
  EXPECT_NE(blank.find("fixed layout"), std::string::npos) << blank;
}

}  // namespace

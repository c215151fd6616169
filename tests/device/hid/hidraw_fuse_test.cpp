// The system's HID backend (hidapi over hidraw) against a device node served by the test,
// so that framing, the report-ID byte and the time-out are checked on the real path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/hid/link.h"
#include "fuse_hid_node.h"
#include "kr_settings.h"
#include "platform/hid.h"
#include "platform/path.h"
#include "scratch_dir.h"

namespace {

class HidrawNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    // A machine that cannot serve a device node skips the test instead of failing it. TearDown
    // still runs after a skip.
    if (!node_.start(whyNot)) GTEST_SKIP() << "no FUSE device node: " << whyNot;
    path_ = kr::platform::fromNativePath(node_.nodePath());
    link_ = KR_DeviceLink_new(nullptr, nullptr);
    HidTransport* transport = KR_Hid_open(path_.c_str());
    // A failed open ends SetUp before the attach; the link already exists then and is freed in
    // TearDown.
    ASSERT_NE(transport, nullptr) << "hidapi did not open the node";
    // From here the link holds the transport, so TearDown frees only the link. A transport that
    // was not attached is closed with KR_Hid_close, as in the open tests below.
    KR_DeviceLink_attach(link_, transport);
  }
  void TearDown() override { KR_DeviceLink_free(link_); }

  // The 64 payload bytes a device with unnumbered reports hands to hidraw: a reply packet.
  static std::vector<std::uint8_t> replyTo(const std::vector<std::uint8_t>& written, std::uint32_t w2) {
    // Byte 0 of the written report is the report ID, so the command is at 1. The first word of the
    // reply is 0, a status that passes at every boot version, and w2 is where the queries look for
    // their value.
    const auto packet = KR_HidPacket_encode(written.at(1), 0, w2, 0, 0, 0);
    std::vector<std::uint8_t> report(64, 0);
    std::memcpy(report.data(), packet.data(), packet.size());
    return report;
  }

  kr::test::FuseHidNode node_;
  std::u16string path_;
  // Stays null when SetUp skips, and TearDown then hands that null to KR_DeviceLink_free.
  DeviceLink* link_ = nullptr;
};

TEST_F(HidrawNodeTest, OutputReportIsReportIdZeroThePacketAndCCFiller) {
  ASSERT_EQ(
      KR_Hid_sendPacket(link_, HID_CMD_FINISH, kr::settings::kHidGuard1, kr::settings::kHidGuard2, 0, 0, 0),
      1);
  const auto written = node_.written();
  ASSERT_EQ(written.size(), 1u);
  // One report ID byte plus 64 payload bytes. The packet fills 1 to 27, which leaves 37 filler
  // bytes from 28 to 64.
  ASSERT_EQ(written[0].size(), 65u);
  EXPECT_EQ(written[0][0], 0) << "report ID";
  const auto packet =
      KR_HidPacket_encode(HID_CMD_FINISH, kr::settings::kHidGuard1, kr::settings::kHidGuard2, 0, 0, 0);
  EXPECT_EQ(std::memcmp(written[0].data() + 1, packet.data(), packet.size()), 0);
  for (std::size_t i = 28; i < 65; ++i) EXPECT_EQ(written[0][i], 0xCC) << i;
}

TEST_F(HidrawNodeTest, InputReportGainsItsReportIdAndPassesTheReplyCheck) {
  node_.setResponder([](const std::vector<std::uint8_t>& w) { return replyTo(w, 1046); });
  EXPECT_EQ(KR_Hid_getBootVersion(link_), 1046u);
  // hidraw delivers 64 bytes without an ID for unnumbered reports, while the link's buffer has 65.
  // If the zero were not put in front, every packet field would be read one byte off.
  EXPECT_EQ(link_->report[0], 0) << "report ID in front of the 64 payload bytes";
  // From this version on the status word counts too, so the ping also shows that the status is
  // read from the right offset.
  link_->bootVersion = 1046;
  EXPECT_EQ(KR_Hid_ping(link_), 1);
}

TEST_F(HidrawNodeTest, ReadOfAStreamedBlockTakesEveryReport) {
  std::vector<std::uint8_t> flash(512);
  // Steps of 5 make neighbouring reports differ: the first starts with 0, the second with 320 mod
  // 256 = 64. A skipped, repeated or shifted report would show.
  for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i * 5);
  std::vector<std::uint8_t> out(512);
  // Runs once for the read command: it queues the eight data reports first and then returns the
  // reply, so the reply comes last, as the read expects.
  node_.setResponder([&](const std::vector<std::uint8_t>& w) {
    for (std::size_t at = 0; at < flash.size(); at += 64)
      node_.queueInput({flash.begin() + at, flash.begin() + at + 64});
    return replyTo(w, 0);
  });
  ASSERT_EQ(KR_Hid_read(link_, 0, out.data(), 512, 0), HID_OK);
  EXPECT_EQ(out, flash);
}

TEST_F(HidrawNodeTest, SilentDeviceTimesOutAfterTheReportTimeOut) {
  std::uint8_t buffer[KR_HID_REPORT_SIZE];
  // Starts at a value no report could leave, so the check below proves that a time-out sets it to
  // 0.
  std::size_t transferred = 99;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KR_Hid_readReport(link_->transport, buffer, &transferred), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(transferred, 0u);
  EXPECT_GE(waited, std::chrono::milliseconds(KR_HID_REPORT_TIMEOUT_MS - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(5 * KR_HID_REPORT_TIMEOUT_MS));
}

}  // namespace

namespace {

// Opening right after an arrival, before udev has handed the node to the user.
class HidrawOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    if (!node_.start(whyNot)) GTEST_SKIP() << "no FUSE device node: " << whyNot;
    path_ = kr::platform::fromNativePath(node_.nodePath());
  }
  kr::test::FuseHidNode node_;
  std::u16string path_;
};

TEST_F(HidrawOpenTest, AFreshNodeIsTriedAgainUntilAccessIsGranted) {
  node_.setNodeAge(0);
  node_.refuseOpens(3);
  HidTransport* transport = KR_Hid_open(path_.c_str());
  EXPECT_NE(transport, nullptr);
  // Three refused tries and the one that is granted, then hidapi's own open of the node.
  EXPECT_EQ(node_.opensTried(), 5);
  KR_Hid_close(transport);
}

TEST_F(HidrawOpenTest, AFreshNodeThatStaysRefusedFailsWithinTheWait) {
  node_.setNodeAge(0);
  // More refusals than the wait has room for, so it is the time limit that ends the retrying,
  // after at least a second try.
  node_.refuseOpens(1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KR_Hid_open(path_.c_str()), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_GT(node_.opensTried(), 1);
}

TEST_F(HidrawOpenTest, AnOldNodeThatIsRefusedFailsAtOnce) {
  node_.setNodeAge(3600);
  // Only the first open is refused, so a second try would have succeeded. A null result after one
  // try shows that an old node is not retried.
  node_.refuseOpens(1);
  EXPECT_EQ(KR_Hid_open(path_.c_str()), nullptr);
  EXPECT_EQ(node_.opensTried(), 1);
}

}  // namespace

namespace {

// hidapi 0.13 uses its device record after freeing it when a node does not answer the
// report-descriptor request: only a node that answers it is handed over, and the others are
// refused with the reason, never opened by hidapi.
TEST(HidNodeCheck, OnlyANodeThatAnswersAsAHidInterfaceIsOpened) {
  kr::test::FuseHidNode node;
  std::string whyNot;
  const bool served = node.start(whyNot);
  kr::test::ScratchDir dir;
  dir.put("plain.bin", "not a device");
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    const char* name;
    std::u16string path;
    std::optional<std::string> problem;
  };
  std::vector<Case> cases = {
      {"null device", u"/dev/null", "not a HID device node"},
      {"zero device", u"/dev/zero", "not a HID device node"},
      {"a terminal", u"/dev/tty", "not a HID device node"},
      {"regular file", dir.wide("plain.bin"), "not a HID device node"},
      {"folder", dir.wide("folder"), "not a HID device node"},
      {"missing", dir.wide("hidraw7"), "No such file or directory"},
      {"listed path of a missing node", dir.wide("hidraw7") + u"#vid_0416&pid_b500",
       "No such file or directory"},
  };
  if (served)
    cases.push_back({"node served as a hidraw node", kr::platform::fromNativePath(node.nodePath()), {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kr::platform::hidNodeProblem(c.path), c.problem);
    HidTransport* transport = KR_Hid_open(c.path.c_str());
    EXPECT_EQ(transport != nullptr, !c.problem.has_value());
    KR_Hid_close(transport);
  }
  if (!served) GTEST_SKIP() << "the refusals hold; no FUSE device node for the accepted one: " << whyNot;
}

}  // namespace

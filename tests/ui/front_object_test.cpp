// The front object driven as the command line drives it: a request in, typed events and an
// outcome out, and no window at all. A full update of the simulated HID device, one that the
// device leaves in the middle, the selections of a package that does not fit, a download of
// the announced package, and the device's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "loopback_server.h"
#include "platform/codepage.h"
#include "ui/update_events.h"
#include "ui/update_request.h"
#include "update_fixture.h"

namespace {

using kr::test::ExpectedPlan;
using kr::test::planAhead;
using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;
using kr::ui::ProgressEvent;
using kr::ui::ProgressKind;
using kr::ui::ProgressPhase;
using kr::ui::UpdateEnd;
using kr::ui::WrittenPart;

// Keeps every event, from whichever thread it comes.
class RecordingEvents final : public kr::ui::UpdateEvents {
 public:
  void onProgress(const ProgressEvent& event) override {
    std::lock_guard hold(lock_);
    progress_.push_back(event);
  }
  void onDeviceStatus(const kr::ui::DeviceStatus& status) override {
    std::lock_guard hold(lock_);
    statuses_.push_back(status);
  }

  std::vector<ProgressEvent> progress(ProgressPhase phase) const {
    std::lock_guard hold(lock_);
    std::vector<ProgressEvent> events;
    for (const ProgressEvent& e : progress_) {
      if (e.phase == phase) events.push_back(e);
    }
    return events;
  }
  std::vector<ProgressEvent> moves(ProgressPhase phase) const {
    std::vector<ProgressEvent> events = progress(phase);
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const ProgressEvent& e) { return e.kind != ProgressKind::kMoved; }),
                 events.end());
    return events;
  }
  std::vector<kr::ui::DeviceStatus> statuses() const {
    std::lock_guard hold(lock_);
    return statuses_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<ProgressEvent> progress_;
  std::vector<kr::ui::DeviceStatus> statuses_;
};

// The fixture's device and front object, without the fixture's window.
class TypedFrontObject : public UpdateRunFixture {
 protected:
  explicit TypedFrontObject(kr::sim::SimHidDevice::Options options = kr::test::deviceOptions())
      : UpdateRunFixture(options) {
    updater_.setView(nullptr);
  }

  void prepareDevice() {
    placeRecord(KR_HID_SECOND_MAP, "V701");
    stampClient(KR_HID_SECOND_MAP);
    ASSERT_TRUE(connect());
  }

  kr::ui::UpdateOutcome update(const std::u16string& path, kr::ui::SelectionView* selections = nullptr) {
    kr::ui::UpdateRequest request;
    request.packagePath = path;
    request.selections = selections;
    return updater_.update(request, &events_);
  }

  RecordingEvents events_;
};

const DataBlob& blockOf(const UpdatePlan& plan, WrittenPart part) {
  switch (part) {
    case WrittenPart::kBoot:
      return plan.boot;
    case WrittenPart::kProgram:
      return plan.program;
    case WrittenPart::kResources:
      return plan.resources;
    case WrittenPart::kGps:
      return plan.gps;
    case WrittenPart::kVoice:
      return plan.voice;
    case WrittenPart::kRadarMute:
      return plan.radarMute;
    case WrittenPart::kTool:
      return plan.tool;
    case WrittenPart::kDisplay:
      return plan.display;
  }
  return plan.boot;
}

TEST_F(TypedFrontObject, FullUpdateWritesThePlannedRegionsAndItsProgressRisesToTheWhole) {
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  const std::u16string path = writePackage(kr::test::samplePackage({}));
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path, machine_));
  ASSERT_EQ(expected.result, 0);

  const auto started = std::chrono::steady_clock::now();
  const kr::ui::UpdateOutcome outcome = update(path);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.end, UpdateEnd::kSucceeded);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_EQ(kr::ui::outcomeText(outcome), kr::ui::kUpdateSucceededMessage);
  EXPECT_EQ(updater_.lastOutcome().written.size(), outcome.written.size());

  // What the outcome says was written is the plan's, and the flash holds it there.
  std::vector<WrittenPart> parts;
  for (const kr::ui::WrittenRegion& region : outcome.written) {
    SCOPED_TRACE(std::string(kr::ui::writtenPartName(region.part)));
    parts.push_back(region.part);
    const DataBlob& block = blockOf(expected.plan, region.part);
    EXPECT_EQ(region.bytes, block.size);
    if (!region.address) continue;
    const kr::test::Bytes stored = kr::test::storedForm(block);
    ASSERT_LE(*region.address + stored.size(), device_.flash().size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), device_.flash().begin() + *region.address));
  }
  EXPECT_EQ(parts,
            (std::vector<WrittenPart>{WrittenPart::kBoot, WrittenPart::kProgram, WrittenPart::kResources,
                                      WrittenPart::kGps, WrittenPart::kVoice, WrittenPart::kRadarMute,
                                      WrittenPart::kTool, WrittenPart::kDisplay}));
  const auto gps = std::find_if(outcome.written.begin(), outcome.written.end(),
                                [](const kr::ui::WrittenRegion& r) { return r.part == WrittenPart::kGps; });
  ASSERT_NE(gps, outcome.written.end());
  EXPECT_EQ(gps->address, expected.plan.newSetting.gpsAddress);

  // The writes begin, start a bar of 10000 and move it up to the whole, their bytes with it.
  const auto writing = events_.progress(ProgressPhase::kWriting);
  ASSERT_GE(writing.size(), 3u);
  EXPECT_EQ(writing[0].kind, ProgressKind::kBegun);
  EXPECT_EQ(writing[1].kind, ProgressKind::kStarted);
  EXPECT_EQ(writing[1].range, 10000);
  const auto moves = events_.moves(ProgressPhase::kWriting);
  ASSERT_GE(moves.size(), 2u);
  for (std::size_t i = 1; i < moves.size(); ++i) {
    EXPECT_GE(moves[i].value, moves[i - 1].value);
    EXPECT_GE(moves[i].bytesDone, moves[i - 1].bytesDone);
  }
  EXPECT_EQ(moves.back().value, 10000);
  EXPECT_EQ(moves.back().permyriad(), 10000);
  EXPECT_GT(moves.back().bytesTotal, 0);
  EXPECT_EQ(moves.back().bytesDone, moves.back().bytesTotal);
  EXPECT_LE(moves.back().elapsedSeconds, static_cast<std::uint64_t>(seconds.count()) + 1);
  EXPECT_TRUE(events_.progress(ProgressPhase::kDownloading).empty()) << "a local package is not downloaded";
}

class VanishingDevice : public TypedFrontObject, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(VanishingDevice, ARunTheDeviceLeavesFailsWithItsCodeAndNeverClaimsTheWhole) {
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  const std::u16string path = writePackage(kr::test::samplePackage({}));
  device_.disconnectAfterReports(GetParam());
  const kr::ui::UpdateOutcome outcome = update(path);

  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.end, UpdateEnd::kWriteFailed);
  EXPECT_NE(outcome.resultCode, 0);
  EXPECT_EQ(outcome.message, kr::test::failure(kr::ui::kUpdateFailedMessage, outcome.resultCode));
  EXPECT_EQ(kr::ui::outcomeText(outcome), outcome.message);
  EXPECT_TRUE(outcome.written.empty());
  EXPECT_EQ(updater_.updating(), 0);
  for (const ProgressEvent& move : events_.moves(ProgressPhase::kWriting)) EXPECT_LT(move.value, 10000);
  if (GetParam() >= 400) {
    EXPECT_FALSE(events_.moves(ProgressPhase::kWriting).empty()) << "gone while writing";
  }
}

// Gone before the first region, early in the data and late in it.
INSTANTIATE_TEST_SUITE_P(AfterReports, VanishingDevice, ::testing::Values(10u, 400u, 3000u),
                         [](const auto& param) { return "after" + std::to_string(param.param); });

// Holds everything of the sample package but its whole camera data.
constexpr std::uint32_t kSmallDevice = 0x58000;

class SelectionRequest : public TypedFrontObject {
 protected:
  SelectionRequest() : TypedFrontObject(kr::test::deviceOptions(kSmallDevice)) {}

  std::u16string largePackage() {
    SampleOptions options;
    options.provincePacks = true;
    return writePackage(kr::test::samplePackage(options));
  }
};

TEST_F(SelectionRequest, APackageThatDoesNotFitIsNarrowedByTheRequestsSelections) {
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  selections_.provinces = {0, 1};
  const kr::ui::UpdateOutcome outcome = update(largePackage(), &selections_);
  EXPECT_EQ(selections_.requests, std::vector<std::string>{"provinces"});
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_FALSE(outcome.selectionCancelled);
  EXPECT_NE(std::find_if(outcome.written.begin(), outcome.written.end(),
                         [](const kr::ui::WrittenRegion& r) { return r.part == WrittenPart::kGps; }),
            outcome.written.end());
}

TEST_F(SelectionRequest, ACancelledOrMissingSelectionEndsTheRunWithoutAWrite) {
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  const std::u16string path = largePackage();
  struct Case {
    const char* what;
    kr::ui::SelectionView* selections;
  };
  const Case cases[] = {{"cancelled", &selections_}, {"no selections in the request", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = device_.commands().size();
    const kr::ui::UpdateOutcome outcome = update(path, c.selections);
    EXPECT_TRUE(outcome.selectionCancelled);
    EXPECT_EQ(outcome.end, UpdateEnd::kSelectionCancelled);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_TRUE(kr::ui::outcomeText(outcome).empty()) << "a cancelled selection tells nothing";
    EXPECT_TRUE(outcome.written.empty());
    for (std::size_t i = before; i < device_.commands().size(); ++i)
      EXPECT_NE(device_.commands()[i].code, HID_CMD_WRITE);
  }
  EXPECT_EQ(selections_.requests, std::vector<std::string>{"provinces"}) << "asked once, by the first case";
}

TEST_F(TypedFrontObject, WithoutAPathTheAnnouncedPackageIsDownloadedWithItsProgress) {
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  kr::test::TempDir served;
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  kr::test::writeFile(served / "p.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());

  const kr::ui::UpdateOutcome none = update(u"");
  EXPECT_EQ(none.end, UpdateEnd::kNoPackage);
  EXPECT_EQ(none.message, kr::ui::kNoPackageMessage) << "no number: the code is 0";

  updater_.setAnnouncement({240301, server.url("missing.dkr"), std::nullopt});
  const kr::ui::UpdateOutcome missing = update(u"");
  EXPECT_EQ(missing.end, UpdateEnd::kDownloadFailed);
  EXPECT_EQ(missing.message, kr::ui::kDownloadFailedMessage);

  updater_.setAnnouncement({240301, server.url("p.dkr"), std::nullopt});
  const kr::ui::UpdateOutcome downloaded = update(u"");
  EXPECT_TRUE(downloaded.succeeded);
  const auto moves = events_.moves(ProgressPhase::kDownloading);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().value, 10000);
  EXPECT_EQ(moves.back().bytesDone, static_cast<std::int64_t>(built.bytes.size()));
  EXPECT_EQ(moves.back().bytesTotal, static_cast<std::int64_t>(built.bytes.size()));
}

TEST_F(TypedFrontObject, StatusReportsTheDeviceAndItsGoing) {
  updater_.setEvents(&events_);
  ASSERT_NO_FATAL_FAILURE(prepareDevice());
  machine_->mainSetting.gpsVersion = 1710460800;  // 2024-03-15
  updater_.setAnnouncement({20240501, "http://127.0.0.1/p.dkr", std::nullopt});
  updater_.refreshStatus();
  KR_Machine_disconnect(machine_);
  updater_.refreshStatus();

  const auto statuses = events_.statuses();
  ASSERT_EQ(statuses.size(), 2u);
  const kr::ui::DeviceStatus& shown = statuses[0];
  EXPECT_TRUE(shown.connected);
  EXPECT_EQ(shown.model, u"V701");
  EXPECT_EQ(shown.client, kr::platform::utf8ToUtf16(kr::settings::kClientName));
  EXPECT_EQ(shown.gpsVersion, 1710460800u);
  EXPECT_EQ(shown.dataVersion, u"2403");
  EXPECT_EQ(shown.networkVersion, 20240501);
  EXPECT_TRUE(shown.hasSettingsSector);
  EXPECT_FALSE(shown.checkingVersion) << "the command line's Updater checks only when asked";
  EXPECT_FALSE(statuses[1].connected);
  EXPECT_EQ(updater_.announcement().packageUrl, "") << "the announcement goes with the device";
}

}  // namespace

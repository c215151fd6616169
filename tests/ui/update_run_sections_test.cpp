// Packages whose section table points a section outside the file: the package opens without that
// section; the update run refuses it as a wrong update file when it would write that section, and
// a dropped section that the run does not use (nor the device's layout has a region for)
// changes nothing.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "package/trailer.h"
#include "update_fixture.h"

namespace {

using kr::test::UpdateRunFixture;

// Trace lines of the run, kept while the test runs.
std::mutex gTraceLock;
std::vector<std::string> gTrace;
void recordTrace(void*, const char*, int, const char*, int, int, const char* text) {
  std::lock_guard hold(gTraceLock);
  gTrace.emplace_back(text);
}

class DroppedSection : public UpdateRunFixture {
 protected:
  void SetUp() override {
    placeRecord(KR_HID_SECOND_MAP, "V701");
    stampClient(KR_HID_SECOND_MAP);
    ASSERT_TRUE(connect());
    startTrace();
  }
  void TearDown() override { KR_Log_sink.store(previousSink_); }

  void startTrace() {
    previousSink_ = KR_Log_sink.exchange(recordTrace);
    std::lock_guard hold(gTraceLock);
    gTrace.clear();
  }

  // The sample package with the pair of `section` moved past the end of the file.
  std::u16string packageWithout(PackageSection section, const kr::test::SampleOptions& options = {}) {
    const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
    EXPECT_TRUE(built.ok()) << built.error;
    std::vector<std::uint8_t> bytes = built.bytes;
    const std::span<const std::uint8_t> tail(bytes.data() + bytes.size() - KR_TRAILER_SIZE, KR_TRAILER_SIZE);
    auto decoded = kr::package::decodeTrailer(tail);
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) return {};
    SectionPair& pair = decoded->trailer.sections[static_cast<std::size_t>(section)];
    EXPECT_NE(pair.size, 0u) << "the sample package carries the section";
    pair.offset = static_cast<std::uint32_t>(bytes.size()) + 16;
    const std::vector<std::uint8_t> trailer = kr::package::encodeTrailer(decoded->trailer, decoded->form);
    std::copy(trailer.begin(), trailer.end(), bytes.end() - KR_TRAILER_SIZE);
    return dir_.put("damaged.dkr", std::string(bytes.begin(), bytes.end()));
  }
  bool traced(const std::string& needle) {
    std::lock_guard hold(gTraceLock);
    for (const std::string& line : gTrace) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  KR_LogSink previousSink_ = nullptr;
};

TEST_F(DroppedSection, RunThatWouldWriteItRefusesThePackageAndOneThatDoesNotGoesOn) {
  struct Case {
    PackageSection section;
    bool gpsOnly;
    bool refused;
  };
  const Case cases[] = {
      {PackageSection::radarMute, false, true},     {PackageSection::toolCopyHid, false, true},
      {PackageSection::resourceTable, false, true}, {PackageSection::cameraDataCompact, false, true},
      {PackageSection::voiceImage, false, true},    {PackageSection::cameraDataCompact, true, true},
      {PackageSection::radarMute, true, false},     {PackageSection::toolCopyHid, true, false},
      {PackageSection::voiceImage, true, false},
  };
  for (const Case& c : cases) {
    const std::string name(kr::package::sectionName(c.section));
    SCOPED_TRACE(name + (c.gpsOnly ? " in a GPS-only run" : " in a full run"));
    const std::size_t writesBefore = static_cast<std::size_t>(device_.count(HID_CMD_WRITE));
    const std::size_t boxesBefore = view_.messageBoxes().size();
    const auto outcome = run(packageWithout(c.section), c.gpsOnly);
    const auto boxes = view_.messageBoxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    if (c.refused) {
      EXPECT_EQ(boxes.back().text, kr::ui::kWrongPackageMessage);
      EXPECT_EQ(outcome.resultCode, 0);
      EXPECT_EQ(static_cast<std::size_t>(device_.count(HID_CMD_WRITE)), writesBefore) << "nothing written";
      EXPECT_TRUE(traced("package section " + name + " was dropped")) << name;
      // The box is the same for every refusal; the outcome also says which section it was.
      EXPECT_EQ(outcome.end, kr::ui::UpdateEnd::kWrongPackage);
      EXPECT_NE(outcome.detail.find("section " + name + " was dropped"), std::string::npos) << outcome.detail;
    } else {
      EXPECT_EQ(boxes.back().text, kr::ui::kUpdateSucceededMessage);
      EXPECT_EQ(outcome.detail, "");
      EXPECT_FALSE(traced("was dropped"));
    }
    std::lock_guard hold(gTraceLock);
    gTrace.clear();
  }
}

// A blank device whose model only knows the fixed map of older devices: that map has no region
// for the resources and the update tool, so a package without them still updates it, while one
// without a section that the map does hold is refused.
class FixedMapDroppedSection : public DroppedSection {
 protected:
  void SetUp() override {
    ASSERT_TRUE(connect());
    startTrace();
  }
};

TEST_F(FixedMapDroppedSection, SectionsWithoutARegionInTheMapAreNotNeeded) {
  kr::test::SampleOptions options;
  options.model = "CDP5";
  const struct {
    PackageSection section;
    bool refused;
  } cases[] = {
      {PackageSection::toolCopyHid, false},
      {PackageSection::resourceTable, false},
      {PackageSection::radarMute, true},
  };
  for (const auto& c : cases) {
    const std::string name(kr::package::sectionName(c.section));
    SCOPED_TRACE(name);
    run(packageWithout(c.section, options));
    EXPECT_EQ(view_.messageBoxes().back().text,
              c.refused ? kr::ui::kWrongPackageMessage : kr::ui::kUpdateSucceededMessage);
    EXPECT_EQ(traced("package section " + name + " was dropped"), c.refused);
    std::lock_guard hold(gTraceLock);
    gTrace.clear();
  }
}

}  // namespace

/*
 * Checks the path from written camera records to blobs and readable listings. CSV or JSON text is
 * parsed into records grouped by province and country, and synthetic records are written to CSV
 * and parsed again to show that nothing readable is lost. The later tests build blobs, voice
 * tables or whole packages and describe them, then parse the JSON result to look at single values.
 * Messages are compared word for word, so a change of wording in the parser or describer shows up
 * here.
 */
#include "package/authoring/camera_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "package/authoring/camera_describe.h"
#include "package/authoring/camera_synth.h"
#include "package/region.h"
#include "package/voice.h"
#include "package_fixture.h"

namespace {

using kr::camera::RecordSource;

// Prints the parser's message on failure but still returns the source, so a caller has to check
// sizes before it indexes into the groups.
RecordSource parse(const std::string& text) {
  RecordSource source;
  std::string error;
  EXPECT_TRUE(kr::camera::parseRecords(text, true, &source, &error)) << error;
  return source;
}

// Returns the message so that a test can compare the text; text that parses without a mistake
// fails here.
std::string parseError(const std::string& text) {
  RecordSource source;
  std::string error;
  EXPECT_FALSE(kr::camera::parseRecords(text, true, &source, &error));
  return error;
}

TEST(CameraSource, CsvGroupsRecordsIntoProvincesInTableOrderAndCountries) {
  // The rows are out of table order and the two shanghai rows are apart, so grouping cannot rely
  // on neighbouring rows. A country cell holds three names and the kind, divided by bars.
  const RecordSource s = parse(
      "x,y,region,type,speed,heading,extra\r\n"
      "12100000,3100000,shanghai,1,80,90,G15\r\n"
      "11600000,4000000,\xE5\x8C\x97\xE4\xBA\xAC,2,60,,\r\n"  // 北京 in UTF-8
      "10500000,2100000,country:Vietnam|Viet Nam|VN|2,1,50,10,\r\n"
      "12110000,3110000,shanghai,5,70,0,\r\n"
      "1,2,Atlantis,1,30,0,\r\n");
  ASSERT_EQ(s.provinces.size(), 3u);
  EXPECT_EQ(s.provinces[0].name1, "\xE5\x8C\x97\xE4\xBA\xAC");  // Beijing is province 0
  EXPECT_EQ(s.provinces[1].name1, "shanghai");
  EXPECT_EQ(s.provinces[2].name1, "Atlantis");  // no table province: after the others
  ASSERT_EQ(s.provinces[1].records.size(), 2u);
  const CameraFields f = KR_CameraRecord_fields(s.provinces[1].records[0]);
  EXPECT_EQ(f.x, 12100000);
  EXPECT_EQ(f.speed, 80);
  EXPECT_EQ(f.heading, 90);
  // Reading the extras as a C string works because the bytes after the text are 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.provinces[1].records[0].extra)), "G15");
  EXPECT_EQ(KR_CameraRecord_fields(s.provinces[0].records[0]).heading, kCameraAnyHeading);  // empty cell
  ASSERT_EQ(s.countries.size(), 1u);
  EXPECT_EQ(s.countries[0].name2, "Viet Nam");
  EXPECT_EQ(s.countries[0].kind, 2u);
  // Counts the records of both kinds of group: 1 + 2 + 1 in the provinces and 1 in the country.
  EXPECT_EQ(s.all().size(), 5u);
}

TEST(CameraSource, JsonRecordsAndTheSameGroups) {
  const RecordSource s = parse(R"({"records": [
      {"province": "beijing", "x": 11600000, "y": 4000000, "type": 3, "extraHex": "0102"},
      {"country": ["A", "B"], "kind": 1, "x": 5, "y": 6},
      {"province": "beijing", "x": 11600001, "y": 4000001}]})");
  // The two beijing records are joined although a country stands between them, and the third has
  // no type and is still accepted.
  ASSERT_EQ(s.provinces.size(), 1u);
  EXPECT_EQ(s.provinces[0].records.size(), 2u);
  // Two hex digits make one byte, so "0102" puts 2 at index 1.
  EXPECT_EQ(s.provinces[0].records[0].extra[1], 2);
  ASSERT_EQ(s.countries.size(), 1u);
  // The array gives two names; the one left out stays empty.
  EXPECT_EQ(s.countries[0].name3, "");
}

TEST(CameraSource, MistakesAreNamed) {
  EXPECT_EQ(parseError(""), "the CSV file has no header line");
  EXPECT_EQ(parseError("x,y\n1,2\n"), "the CSV header names no region column");
  EXPECT_EQ(parseError("region,z\nbeijing,1\n"), "unknown CSV column \"z\"");
  EXPECT_EQ(parseError("region,x\nbeijing,12a\n"), "line 2: bad x \"12a\"");
  EXPECT_EQ(parseError("region,x\n,1\n"), "line 2: bad region \"\"");
  EXPECT_EQ(parseError("region,x\nbeijing,1,2\n"), "line 2: more cells than columns");
  // JSON records are counted from 1 in messages, not from 0.
  EXPECT_EQ(parseError(R"({"records": [{"x": 1}]})"), "record 1: neither a province nor a country");
  EXPECT_EQ(parseError(R"({"records": [{"province": "a", "speed": "fast"}]})"),
            "record 1: unknown or mistyped field \"speed\"");
  EXPECT_EQ(parseError(R"({"rows": []})"), "the JSON file must be an object with a \"records\" array");
}

TEST(CameraSource, SyntheticRecordsSurviveTheCsvForm) {
  kr::camera::SyntheticOptions options;
  options.records = 2000;
  options.extraLength = 8;
  options.extraPercent = 20;
  const auto provinces = kr::camera::syntheticProvinces(options);
  const auto countries = kr::camera::syntheticCountries(options);
  const RecordSource back = parse(kr::camera::recordsToCsv(provinces, countries));
  // ASSERT on the sizes here and in the loop, because the indexes below are used on both sides.
  ASSERT_EQ(back.provinces.size(), KR_PROVINCE_COUNT);
  ASSERT_EQ(back.countries.size(), countries.size());
  for (std::size_t p = 0; p < KR_PROVINCE_COUNT; ++p) {
    // The names come back as UTF-8 and still stand for their province, in table order.
    EXPECT_TRUE(KR_Region_nameMatches(back.provinces[p].name1.c_str(), kProvinceTable[p].chineseName)) << p;
    ASSERT_EQ(back.provinces[p].records.size(), provinces[p].records.size());
    for (std::size_t i = 0; i < provinces[p].records.size(); ++i) {
      // Fields, not words: a stored difference of 20 and none at all read the same at 100 and up.
      const CameraFields a = KR_CameraRecord_fields(back.provinces[p].records[i]);
      const CameraFields b = KR_CameraRecord_fields(provinces[p].records[i]);
      ASSERT_EQ(std::tie(a.x, a.y, a.type, a.speed, a.speed2, a.heading, a.flag, a.range),
                std::tie(b.x, b.y, b.type, b.speed, b.speed2, b.heading, b.flag, b.range));
      // Compares the full extra area, so the bytes after the 8 used ones have to match as well.
      ASSERT_EQ(
          0, std::memcmp(back.provinces[p].records[i].extra, provinces[p].records[i].extra, kCameraExtraMax));
    }
  }
}

TEST(CameraSource, DatesInEveryWrittenForm) {
  std::uint32_t seconds = 0;
  ASSERT_TRUE(kr::camera::parseDate("2024-05-01", &seconds));
  // Midnight at the start of that day in UTC: 19844 days of 86400 seconds. The local time zone
  // plays no part.
  EXPECT_EQ(seconds, 1714521600u);
  ASSERT_TRUE(kr::camera::parseDate("2024-05-01 08:00:30", &seconds));
  EXPECT_EQ(seconds, 1714521600u + 8 * 3600 + 30);
  ASSERT_TRUE(kr::camera::parseDate("1700000000", &seconds));
  EXPECT_EQ(seconds, 1700000000u);
  // Besides empty text and values out of range, these cover digits with a letter after them, which
  // must not pass as a count of seconds, and a date without its day.
  for (const char* bad : {"", "2024-13-01", "2024-05-01 25:00:00", "12x", "2024-05"}) {
    EXPECT_FALSE(kr::camera::parseDate(bad, &seconds)) << bad;
  }
  EXPECT_EQ(kr::camera::dateText(1714521630), "2024-05-01 00:00:30");
}

TEST(CameraDescribe, ShowsHeaderCountsBlocksExtrasAndRecords) {
  kr::camera::BlobOptions options;
  options.date = 1714521600;
  options.extraLength = 4;
  CameraRecord r;
  KR_CameraRecord_buildShort(&r, CameraFields{1000, 2000, 7, 60, 0, 90, 0, 100});
  // The extras show up in the listing as hex digits, so "abcd" becomes 61626364 below.
  std::memcpy(r.extra, "abcd", 4);
  kr::camera::ByteVector blob;
  ASSERT_TRUE(kr::camera::buildCameraBlob({r, r}, options, &blob, nullptr));
  const kr::package::Listing listing = kr::camera::describeCameraBlob(blob, {});
  EXPECT_EQ(listing.error, "");
  const nlohmann::json doc = nlohmann::json::parse(listing.json);
  EXPECT_EQ(doc["header"], "versioned header (36 bytes), version 1");
  EXPECT_EQ(doc["dateText"], "2024-05-01 00:00:00");
  EXPECT_EQ(doc["records"], 2);
  EXPECT_EQ(doc["blockTable"]["count"], 1);
  EXPECT_EQ(doc["recordsWithExtras"], 2);
  EXPECT_EQ(doc["firstRecords"][0]["type"], 7);
  EXPECT_EQ(doc["firstRecords"][0]["extra"], "61626364");
  EXPECT_NE(listing.text.find("records 2, record size 9"), std::string::npos);

  // 20 bytes cut the 36-byte header short.
  const kr::camera::ByteVector truncated(blob.begin(), blob.begin() + 20);
  const kr::package::Listing bad = kr::camera::describeCameraBlob(truncated, {});
  EXPECT_EQ(bad.error, "the blob is too short for its header");
  // The same message has to reach the error field, the JSON and the text, whichever of them a
  // caller looks at.
  EXPECT_EQ(nlohmann::json::parse(bad.json)["error"], bad.error);
  EXPECT_NE(bad.text.find(bad.error), std::string::npos);
}

TEST(CameraDescribe, ShowsAVoiceTableOrWhyItCannot) {
  // Each prompt is an id with its bytes. The ids 3 and 200 are far apart, yet the list below has
  // two entries, so unused ids are not shown.
  const kr::package::Bytes table =
      kr::voice::buildTableBytes(1714521600, 2, 0, {{3, {1, 2}}, {200, {9, 9, 9}}});
  const kr::package::Listing listing = kr::camera::describeVoiceTable(table);
  EXPECT_EQ(listing.error, "");
  const nlohmann::json doc = nlohmann::json::parse(listing.json);
  EXPECT_EQ(doc["dateText"], "2024-05-01 00:00:00");
  ASSERT_EQ(doc["prompts"].size(), 2u);
  EXPECT_EQ(doc["prompts"][1]["id"], 200);
  EXPECT_EQ(doc["prompts"][1]["size"], 3);
  EXPECT_NE(listing.text.find("id 200: 3 bytes at"), std::string::npos) << listing.text;

  // A view of the first five bytes of the table above, too few for its header.
  const kr::package::Listing bad = kr::camera::describeVoiceTable({table.data(), 5});
  EXPECT_EQ(bad.error, "too short for the voice table header");
  EXPECT_EQ(nlohmann::json::parse(bad.json)["error"], bad.error);
}

// The parts that `inspect` adds travel as JSON text: the describer's text is a document of its
// own, and the renderer draws the listing from that same text.
TEST(CameraDescribe, PackagePartsComeAsJsonTextAndRenderFromIt) {
  CameraRecord r;
  KR_CameraRecord_buildShort(&r, CameraFields{1000, 2000, 7, 60, 0, 90, 0, 100});
  kr::camera::ByteVector blob;
  ASSERT_TRUE(kr::camera::buildCameraBlob({r, r}, {}, &blob, nullptr));
  const kr::package::Bytes table = kr::voice::buildTableBytes(0, 0, 0, {{3, {1, 2}}});
  kr::package::PackageContent content;
  content.blobs[PackageSection::cameraDataPlain] = {blob};
  content.blobs[PackageSection::voiceTable] = {table};
  content.namedVoices = kr::package::NamedVoicesContent{false, {{"x", "Mandarin", 1, table}}};
  // Goes through building and opening a real package, so the describers see sections as they are
  // stored.
  const auto p = kr::test::openBytes(kr::test::buildOrFail(content));
  ASSERT_NE(p, nullptr);

  const std::string camera = kr::camera::describePackageCameraData(*p);
  const nlohmann::json cameraPart = nlohmann::json::parse(camera);
  // One key, because the package holds a single camera section; a section that is absent gets no
  // key, as the check for voiceTableAlt below shows too.
  EXPECT_EQ(cameraPart.size(), 1u);
  EXPECT_EQ(cameraPart["cameraDataPlain"]["records"], 2);
  // The renderer receives nothing but the JSON text, so whatever it prints has to be in there.
  EXPECT_NE(kr::camera::renderPackageCameraData(camera).find("cameraDataPlain camera data: plain"),
            std::string::npos);

  const std::string voices = kr::camera::describePackageVoiceTables(*p);
  const nlohmann::json voicePart = nlohmann::json::parse(voices);
  EXPECT_EQ(voicePart["voiceTable"]["prompts"].size(), 1u);
  EXPECT_FALSE(voicePart.contains("voiceTableAlt"));
  ASSERT_EQ(voicePart["namedVoices"].size(), 1u);
  EXPECT_EQ(voicePart["namedVoices"][0]["item"], 0);
  const std::string voiceText = kr::camera::renderPackageVoiceTables(voices);
  EXPECT_NE(voiceText.find("voiceTable voice table: "), std::string::npos) << voiceText;
  EXPECT_NE(voiceText.find("named voice 0 voice table: "), std::string::npos) << voiceText;

  // A package without camera sections or voice tables adds no part at all.
  const auto empty = kr::test::openBytes(kr::test::buildOrFail({}));
  ASSERT_NE(empty, nullptr);
  // The result is empty text and not an empty JSON object, so a caller can tell that there is
  // nothing to add without parsing.
  EXPECT_EQ(kr::camera::describePackageCameraData(*empty), "");
  EXPECT_EQ(kr::camera::describePackageVoiceTables(*empty), "");
}

}  // namespace

// The package tool end to end: manifests with data files into packages, and the listing of
// what a package holds, through the library and through the veltrix-cli program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "package/authoring/describe.h"
#include "package/authoring/manifest.h"
#include "package_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test a directory named after it, so tests that run side by side do not touch each
// other's files. Relative names resolve there on both routes: the library gets dir_ as an argument
// and the program is started inside it.
class PackageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KR_BINARY_DIR) / "package_tool_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // An aborted run may have left files behind. An old out.dkr would make a check that nothing
    // was written fail, so the directory starts out empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& content) const {
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // the statement, so the file is complete before a program reads it.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // A file that cannot be opened gives an empty string, so a check for a text in it fails with a
  // plain mismatch.
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs veltrix-cli with the arguments; its output goes to out.txt, errors to err.txt.
  int cli(const std::string& args) const {
    // The quotes keep directories with spaces in one piece, while args stays unquoted so that the
    // shell splits it into words. Each run replaces out.txt and err.txt, so they must be read
    // before the next call.
    const std::string cmd = "cd '" + dir_.string() + "' && '" + std::string(KR_BINARY_DIR) +
                            "/app/cli/veltrix-cli' " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be taken out of it.
    // -1 stands for a shell that did not exit normally and cannot be mistaken for the 0 or 1 the
    // tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

// Shared by the library test and the program test, which must write boot.bin and app.bin first. It
// uses several ways of giving bytes: a file, hex digits, text, random data and a fill value.
// Record data must be whole records: 48 bytes are 2 of 24, 32 are 2 of 16 and 20 are 1 of 20.
const char* const kManifest = R"({
  "trailer": "520", "formatVersion": 5, "enciphered": true, "client": "Edition X",
  "sections": {"bootImage": "boot.bin", "radarMute": {"random": 1, "size": 64},
               "cameraDataPlain": {"hex": "0011223344556677"}},
  "programTable": {"header": "extended", "entrySize": 756, "entries": [
     {"modelCode": "CDP7", "layoutKind": 1, "image": "app.bin", "toolPackageUrl": "http://127.0.0.1/t.zip",
      "noVoice": 1, "provinceFlags": 0, "typeMask": "FF00FF00FF00FF00FF00FF00FF00FF00"}]},
  "provincePacks": {"date": "2024-05-01", "items": [{"name": "北京", "records": {"random": 2, "size": 36}}]},
  "provincePacksPlain": {"date": "2024-05-01 10:00:00", "recordSize": 24,
                         "items": [{"name": "上海", "records": {"random": 3, "size": 48}}]},
  "countryPacks": {"date": 1700000000, "recordSize": 16,
                   "items": [{"names": ["Deutschland", "germany", "Germany"], "kind": 2,
                              "records": {"fill": 1, "size": 32}}]},
  "countryPacksPlain": {"recordSize": 20, "items": [{"names": ["France"], "records": {"fill": 2, "size": 20}}]},
  "namedVoices": {"items": [{"name1": "普通话", "name2": "Mandarin", "kind": 1, "data": {"random": 5, "size": 100}}]},
  "resourceTable": {"blocks": [{"text": "abc"}, {"hex": "0102"}]}
})";

TEST_F(PackageTool, ManifestBuildsAPackageThatOpensToItsContents) {
  // These 16 characters are the bootImage size expected below. The data files must exist before
  // parsing, since parseManifest reports a missing one as an error.
  write("boot.bin", "boot image bytes");
  write("app.bin", std::string(300, 'a'));
  const kr::package::ManifestResult m = kr::package::parseManifest(kManifest, dir_);
  ASSERT_TRUE(m.ok()) << m.error;
  kr::package::OpenReport report;
  auto p = kr::test::openBytes(kr::test::buildOrFail(m.content), &report);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(p->clientId), "Edition X");
  EXPECT_EQ(p->bootImage.size, 16u);
  ASSERT_EQ(p->programEntries->count, 1u);
  // KR_List_get returns an untyped pointer, so the cast must name the type this list holds. The
  // count is asserted first because index 0 needs an entry.
  const auto& e = *static_cast<ProgramEntry*>(KR_List_get(p->programEntries, 0));
  EXPECT_EQ(e.layoutKind, 1u);
  EXPECT_EQ(e.imageSize, 300u);
  // The manifest gives a single 0 for these flags, and looking at element 5 shows that the value
  // is not limited to the first one.
  EXPECT_EQ(e.provinceFlags[5], 0);
  // The mask text alternates FF and 00, so the byte at index 1 is 00.
  EXPECT_EQ(e.typeMask[1], 0);
  // No recordSize is given for this list, and 36 bytes counted as 3 records mean 12 bytes for
  // each.
  EXPECT_EQ(p->provincePacks.items[0].recordCount, 3u);
  EXPECT_STREQ(p->provincePacks.items[0].name, "\xB1\xB1\xBE\xA9");  // stored as GBK

  // The listing is made from the opened record, not from the manifest, so these values have gone
  // through the build and the opening. Names stored as GBK must come out as UTF-8 again, with the
  // stored encoding given beside them.
  const json doc = json::parse(kr::package::describePackage(*p, report).json);
  EXPECT_EQ(doc["trailer"]["magic"], "0x12345679");
  EXPECT_EQ(doc["client"], "Edition X");
  EXPECT_EQ(doc["programEntries"][0]["modelCode"], "CDP7");
  EXPECT_EQ(doc["programEntries"][0]["toolPackageUrl"], "http://127.0.0.1/t.zip");
  EXPECT_EQ(doc["provincePacks"]["items"][0]["name"], "北京");
  EXPECT_EQ(doc["provincePacks"]["items"][0]["nameEncoding"], "gbk");
  EXPECT_EQ(doc["provincePacksPlain"]["date"], "2024-05-01 10:00:00");
  EXPECT_EQ(doc["countryPacks"]["items"][0]["names"][1], "germany");
  EXPECT_EQ(doc["namedVoices"][0]["name1"], "普通话");
}

TEST_F(PackageTool, ManifestMistakesAreNamed) {
  // Pairs a faulty manifest with a word its error must contain, so that the message leads to the
  // mistake. The cases range from unknown values and misspelt keys to a text that is too long, a
  // missing file and a month 13. The last is not JSON at all and must come back as an error too,
  // not as an exception.
  struct Case {
    const char* manifest;
    const char* mentions;
  } cases[] = {
      {R"({"trailer": "999"})", "trailer"},
      {R"({"sections": {"bootImag": {"hex": "00"}}})", "bootImag"},
      {R"({"programTable": {"entries": [{"modelCode": "TOOLONG"}]}})", "modelCode"},
      {R"({"programTable": {"entries": [{"layoutKnd": 1}]}})", "layoutKnd"},
      {R"({"sections": {"voiceImage": "missing.bin"}})", "missing.bin"},
      {R"({"provincePacks": {"date": "2024-13-01"}})", "provincePacks.date"},
      {R"({"namedVoices": {"form": "old"}})", "namedVoices"},
      {R"({not json)", "manifest"},
  };
  for (const Case& c : cases) {
    const auto m = kr::package::parseManifest(c.manifest, dir_);
    EXPECT_FALSE(m.ok()) << c.manifest;
    EXPECT_NE(m.error.find(c.mentions), std::string::npos) << c.manifest << " -> " << m.error;
  }
}

TEST_F(PackageTool, PackAndInspectThroughTheProgram) {
  write("boot.bin", "boot image bytes");
  write("app.bin", std::string(300, 'a'));
  write("m.json", kManifest);
  // The program finds boot.bin and app.bin through the names in m.json. The package it writes is
  // the input of the inspect runs below.
  ASSERT_EQ(cli("pack m.json -o out.dkr"), 0) << read("err.txt");
  ASSERT_EQ(cli("inspect out.dkr --json"), 0) << read("err.txt");
  // The JSON listing is parsed here because the second inspect run overwrites out.txt.
  const json doc = json::parse(read("out.txt"));
  EXPECT_EQ(doc["trailer"]["form"], "520");
  // Without this flag a listing that lacks the section would pass, since the checks in the loop
  // would not run.
  bool sawRadarMute = false;
  for (const json& s : doc["sections"]) {
    if (s["name"] == "radarMute") {
      sawRadarMute = true;
      EXPECT_EQ(s["outcome"], "read");
      EXPECT_EQ(s["size"], 64);
    }
  }
  EXPECT_TRUE(sawRadarMute);
  // The package's SHA-256, as sha256sum gives it.
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && sha256sum out.dkr >sum.txt").c_str()), 0);
  // sha256sum prints 64 hex digits and then the file name, so only the digits are kept.
  const std::string sum = read("sum.txt").substr(0, 64);
  EXPECT_EQ(doc["sha256"], sum);
  ASSERT_EQ(cli("inspect out.dkr"), 0);
  // The 300 bytes are the size of app.bin, so this line shows that the image named in the manifest
  // reached the package.
  EXPECT_NE(read("out.txt").find("model CDP7  layout 1  image 300 bytes (scrambled)"), std::string::npos)
      << read("out.txt");
  EXPECT_NE(read("out.txt").find("sha256: " + sum + "\n"), std::string::npos) << read("out.txt");
}

TEST_F(PackageTool, ContentTheFormatCannotCarryIsRefusedAndNothingIsWritten) {
  // In an enciphered package these records must have a size that is a multiple of 8, and 12 leaves
  // a rest of 4.
  write("m.json", R"({"enciphered": true, "provincePacksPlain": {"recordSize": 12,
                      "items": [{"name": "x", "records": {"fill": 0, "size": 12}}]}})");
  EXPECT_EQ(cli("pack m.json -o out.dkr"), 1);
  EXPECT_NE(read("err.txt").find("multiple of 8"), std::string::npos) << read("err.txt");
  // A refused pack must leave no output file, not even a partial one that could be taken for a
  // package.
  EXPECT_FALSE(fs::exists(dir_ / "out.dkr"));
  // The old trailer form has no place for this section. It must be refused by name, not left out
  // in silence, which would produce a package without the requested content.
  write("old.json", R"({"trailer": "304", "sections": {"toolCopyHid": {"hex": "00"}}})");
  EXPECT_EQ(cli("pack old.json -o out.dkr"), 1);
  EXPECT_NE(read("err.txt").find("toolCopyHid"), std::string::npos) << read("err.txt");
}

TEST_F(PackageTool, InspectOfSomethingElseFailsWithAMessage) {
  // A file that can be read but holds no package gets a different message from one that cannot be
  // read, as the second half shows.
  write("not.dkr", std::string(2000, 'x'));
  EXPECT_EQ(cli("inspect not.dkr"), 1);
  EXPECT_NE(read("err.txt").find("not an update package"), std::string::npos);
  EXPECT_EQ(cli("inspect missing.dkr"), 1);
  EXPECT_NE(read("err.txt").find("cannot read"), std::string::npos);
}

// Another module's manifest key, as camera data or voice tables add theirs.
const bool kDisplayExtension = kr::package::addManifestExtension(
    "displayPattern",
    [](const std::string& text, const fs::path&, kr::package::PackageContent& c) -> std::string {
      // The handler gets the JSON text of its key's value alone, such as 7 or "x" with its quotes,
      // and parses it itself. It was registered by the initializer of a namespace-scope constant,
      // so it is in place before the tests run.
      const json value = json::parse(text);
      // Refuses strings, negative numbers and fractions. The returned text becomes the error,
      // while an empty string means success.
      if (!value.is_number_unsigned()) return "must be a byte value";
      c.blobs[PackageSection::displayData4] = {kr::package::Bytes(16, value.get<std::uint8_t>())};
      return "";
    });

TEST_F(PackageTool, ManifestKeysOfOtherModulesGoToTheirExtension) {
  ASSERT_TRUE(kDisplayExtension);
  const auto m = kr::package::parseManifest(R"({"displayPattern": 7})", dir_);
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_EQ(m.content.blobs.at(PackageSection::displayData4).bytes, kr::package::Bytes(16, 7));
  const auto bad = kr::package::parseManifest(R"({"displayPattern": "x"})", dir_);
  // The whole message is compared: the parser puts the key and a colon in front of the handler's
  // text, so handlers need not name their key.
  EXPECT_EQ(bad.error, "displayPattern: must be a byte value");
}

// Registered during start-up like the manifest key. The function returns a JSON text for the
// listing, or an empty string when the package has nothing for it to describe.
const bool kDisplayDescriber =
    kr::package::addPackageDescriber("displayPattern", [](const UpdatePackage& p) -> std::string {
      // For the 16 bytes that the manifest key produces, this gives {"bytes":16}. The double
      // braces make an object with one member.
      return p.displayData4.size != 0 ? json{{"bytes", p.displayData4.size}}.dump() : "";
    });

TEST_F(PackageTool, ListingCarriesThePartsOfOtherModules) {
  ASSERT_TRUE(kDisplayDescriber);
  const auto m = kr::package::parseManifest(R"({"displayPattern": 9})", dir_);
  ASSERT_TRUE(m.ok()) << m.error;
  kr::package::OpenReport report;
  auto p = kr::test::openBytes(kr::test::buildOrFail(m.content), &report);
  ASSERT_NE(p, nullptr);
  const kr::package::Listing listing = kr::package::describePackage(*p, report);
  // The returned text is parsed into the listing as an object under the registered name, not
  // carried as a quoted string, so its members can be reached directly.
  EXPECT_EQ(json::parse(listing.json)["displayPattern"]["bytes"], 16);
  EXPECT_NE(listing.text.find("displayPattern"), std::string::npos);
}

TEST(PackageListing, TextsFromThePackageAreAlwaysValidUtf8) {
  // A model code and a tool URL that are neither UTF-8 nor complete GBK, and a name that is a
  // UTF-8 surrogate: the listing still dumps as JSON.
  kr::package::PackageContent c;
  ProgramEntry f = kr::package::programEntryWith("\xFF\x80\xED\xA0", 2);
  // C0 AF is an overlong form that UTF-8 forbids, and FF never occurs in UTF-8. The valid start of
  // the URL does not make the whole text valid.
  std::strcpy(f.toolPackageUrl, "http://\xC0\xAF\xFF");
  c.programTable = kr::package::ProgramTableContent{true, 756, {{f, {}}}};
  // The second name is proper GBK, beside a first one that cannot be decoded. One bad name must
  // not keep its neighbour from being decoded.
  c.countryPacks = kr::package::CountryListContent{0, 16, {{"\xED\xA0\x80", "\xC4\xE3\xBA\xC3", "", 0, {}}}};
  kr::package::OpenReport report;
  auto p = kr::test::openBytes(kr::test::buildOrFail(c), &report);
  ASSERT_NE(p, nullptr);
  // Written out strictly: a text that is not UTF-8 throws, and so does parsing it back.
  kr::package::Listing listing;
  ASSERT_NO_THROW(listing = kr::package::describePackage(*p, report));
  json doc;
  ASSERT_NO_THROW(doc = json::parse(listing.json));
  EXPECT_EQ(doc["countryPacks"]["items"][0]["names"][1], "你好");  // GBK decoded
  EXPECT_NE(listing.text.find("你好"), std::string::npos);
}

// The name fields of the lists, each with the manifest that puts a name into it and the bytes
// that the package then holds there.
enum class NameField { province, country1, country2, country3, voice1, voice2 };

json manifestWithName(NameField field, const char* encoding, const std::string& name) {
  json m = {{"nameEncoding", encoding}};
  switch (field) {
    case NameField::province:
      m["provincePacks"] = {{"items", {{{"name", name}}}}};
      break;
    case NameField::country1:
    case NameField::country2:
    case NameField::country3: {
      json names = {"one", "two", "three"};
      names[static_cast<int>(field) - static_cast<int>(NameField::country1)] = name;
      m["countryPacks"] = {{"items", {{{"names", names}, {"records", {{"fill", 0}, {"size", 16}}}}}}};
      break;
    }
    case NameField::voice1:
    case NameField::voice2: {
      json item = {{"name1", "one"}, {"name2", "two"}, {"kind", 1}, {"data", {{"fill", 0}, {"size", 16}}}};
      item[field == NameField::voice1 ? "name1" : "name2"] = name;
      m["namedVoices"] = {{"items", {item}}};
      break;
    }
  }
  return m;
}

std::string storedName(const UpdatePackage& p, NameField field) {
  const auto* voice = p.namedVoices != nullptr && p.namedVoices->count > 0
                          ? static_cast<const NamedVoice*>(KR_List_get(p.namedVoices, 0))
                          : nullptr;
  switch (field) {
    case NameField::province:
      return p.provincePacks.count > 0 ? p.provincePacks.items[0].name : "(no item)";
    case NameField::country1:
      return p.countryPacks.count > 0 ? p.countryPacks.items[0].name1 : "(no item)";
    case NameField::country2:
      return p.countryPacks.count > 0 ? p.countryPacks.items[0].name2 : "(no item)";
    case NameField::country3:
      return p.countryPacks.count > 0 ? p.countryPacks.items[0].name3 : "(no item)";
    case NameField::voice1:
      return voice != nullptr ? voice->name1 : "(no item)";
    case NameField::voice2:
      return voice != nullptr ? voice->name2 : "(no item)";
  }
  return {};
}

// A country's third name and a voice set's second name are read as UTF-8, every other name in
// the ANSI code page (GBK): each is stored so, and a name that GBK cannot hold is refused with
// the item and the name instead of being stored with "?" in its place.
TEST_F(PackageTool, NamesAreStoredInTheEncodingTheirReadersTake) {
  const std::string longChinese = [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "北";
    return s;
  }();
  struct Case {
    NameField field;
    const char* encoding;
    std::string name;
    const char* stored;   // nullptr: refused
    const char* mention;  // what the refusal names besides the name
  } cases[] = {
      {NameField::province, "gbk", "北京", "\xB1\xB1\xBE\xA9", nullptr},
      {NameField::province, "gbk", "Vi\xE1\xBB\x87t Nam", nullptr, "provincePacks.items[0].name"},
      {NameField::province, "gbk", longChinese, nullptr, "provincePacks.items[0].name"},  // 50 bytes, no end
      {NameField::country1, "gbk", "越南", "\xD4\xBD\xC4\xCF", nullptr},
      {NameField::country1, "gbk", "日本 \xC3\xBC", "\xC8\xD5\xB1\xBE \xA8\xB9", nullptr},
      {NameField::country1, "gbk", "한국", nullptr, "countryPacks.items[0].names[0]"},
      {NameField::country2, "gbk", "Vietnam", "Vietnam", nullptr},
      {NameField::country2, "gbk", "ประเทศไทย", nullptr, "countryPacks.items[0].names[1]"},
      {NameField::country2, "gbk", std::string("a\0b", 3), nullptr, "countryPacks.items[0].names[1]"},
      {NameField::country3, "gbk", "Vi\xE1\xBB\x87t Nam", "Vi\xE1\xBB\x87t Nam", nullptr},
      {NameField::country3, "gbk", "한국", "\xED\x95\x9C\xEA\xB5\xAD", nullptr},
      {NameField::country3, "gbk", "越南", "\xE8\xB6\x8A\xE5\x8D\x97", nullptr},
      {NameField::voice1, "gbk", "普通话", "\xC6\xD5\xCD\xA8\xBB\xB0", nullptr},
      {NameField::voice1, "gbk", "\xF0\x9F\x9A\x97", nullptr, "namedVoices.items[0].name1"},
      {NameField::voice2, "gbk", "普通话", "\xE6\x99\xAE\xE9\x80\x9A\xE8\xAF\x9D", nullptr},
      {NameField::voice2, "gbk", "粤语", "\xE7\xB2\xA4\xE8\xAF\xAD", nullptr},
      {NameField::voice2, "gbk", "\xF0\x9F\x9A\x97", "\xF0\x9F\x9A\x97", nullptr},
      {NameField::voice2, "gbk", std::string("a\0b", 3), nullptr, "namedVoices.items[0].name2"},
      // Asked for: the names read in the code page are kept in UTF-8 too.
      {NameField::province, "utf8", "北京", "\xE5\x8C\x97\xE4\xBA\xAC", nullptr},
      {NameField::country2, "utf8", "ประเทศไทย", "ประเทศไทย", nullptr},
      {NameField::voice1, "utf8", "普通话", "\xE6\x99\xAE\xE9\x80\x9A\xE8\xAF\x9D", nullptr},
      {NameField::country3, "utf8", "越南", "\xE8\xB6\x8A\xE5\x8D\x97", nullptr},
  };
  for (const Case& c : cases) {
    const json manifest = manifestWithName(c.field, c.encoding, c.name);
    SCOPED_TRACE(manifest.dump());
    const kr::package::ManifestResult m = kr::package::parseManifest(manifest.dump(), dir_);
    const kr::package::BuildResult built =
        m.ok() ? kr::package::buildPackage(m.content) : kr::package::BuildResult{{}, m.error};
    if (c.stored == nullptr) {
      ASSERT_FALSE(built.ok());
      const std::string shown = c.name.find('\0') != std::string::npos ? "a\\0b" : c.name;
      EXPECT_NE(built.error.find(c.mention), std::string::npos) << built.error;
      EXPECT_NE(built.error.find("\"" + shown + "\""), std::string::npos) << built.error;
      continue;
    }
    ASSERT_TRUE(built.ok()) << built.error;
    auto p = kr::test::openBytes(built.bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(storedName(*p, c.field), c.stored);
  }
}

// What `inspect` shows of a name is what its reader makes of the bytes, not a guess at their
// encoding: GBK bytes in a UTF-8 field are not shown as the Chinese they would be in GBK.
TEST(PackageListing, NamesAreDecodedAsTheirReadersTakeThem) {
  kr::package::PackageContent c;
  const char* gbkBeijing = "\xB1\xB1\xBE\xA9";
  const char* utf8Beijing = "\xE5\x8C\x97\xE4\xBA\xAC";
  c.provincePacks = kr::package::ProvinceListContent{0, 12, {{utf8Beijing, {}}}};
  c.countryPacks = kr::package::CountryListContent{0, 16, {{gbkBeijing, utf8Beijing, gbkBeijing, 0, {}}}};
  c.namedVoices =
      kr::package::NamedVoicesContent{false, {{utf8Beijing, gbkBeijing, 1, kr::package::Bytes(4, 0)}}};
  kr::package::OpenReport report;
  auto p = kr::test::openBytes(kr::test::buildOrFail(c), &report);
  ASSERT_NE(p, nullptr);
  const kr::package::Listing listing = kr::package::describePackage(*p, report);
  const json doc = json::parse(listing.json);
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";  // four U+FFFD
  EXPECT_EQ(doc["provincePacks"]["items"][0]["name"], "鍖椾含");
  EXPECT_EQ(doc["provincePacks"]["items"][0]["nameEncoding"], "gbk");
  EXPECT_EQ(doc["countryPacks"]["items"][0]["names"], json({"北京", "鍖椾含", replaced}));
  EXPECT_EQ(doc["countryPacks"]["items"][0]["nameEncodings"], json({"gbk", "gbk", "utf8"}));
  EXPECT_EQ(doc["namedVoices"][0]["name1"], "鍖椾含");
  EXPECT_EQ(doc["namedVoices"][0]["name2"], replaced);
  EXPECT_NE(listing.text.find("北京 / 鍖椾含 / " + replaced), std::string::npos) << listing.text;
}

// The user's first hour: synthetic records with neighbouring countries, their packs in a folder
// that does not exist yet, a package of them with the default name encoding, and its listing.
TEST_F(PackageTool, SynthPacksPackAndInspectKeepEveryName) {
  ASSERT_EQ(cli("camera synth -n 400 --country-records 110 -o records.csv"), 0) << read("err.txt");
  ASSERT_EQ(cli("camera packs records.csv --dir made/for/packs"), 0)
      << "the folders are made: " << read("err.txt");
  ASSERT_TRUE(fs::is_regular_file(dir_ / "made/for/packs/packs.json"));
  ASSERT_EQ(cli("pack made/for/packs/packs.json -o out.dkr"), 0) << read("err.txt");
  ASSERT_EQ(cli("inspect out.dkr --json"), 0) << read("err.txt");
  const json doc = json::parse(read("out.txt"));
  std::vector<std::string> local;
  for (const json& item : doc["countryPacks"]["items"]) local.push_back(item["names"][2]);
  EXPECT_EQ(local, (std::vector<std::string>{"Việt Nam", "ประเทศไทย", "Malaysia", "Singapura", "한국"}));
  EXPECT_EQ(doc["countryPacksPlain"]["items"][0]["names"], json({"越南", "Vietnam", "Việt Nam"}));
  std::vector<std::string> provinces;
  for (const json& item : doc["provincePacks"]["items"]) provinces.push_back(item["name"]);
  EXPECT_NE(std::find(provinces.begin(), provinces.end(), "陕西"), provinces.end());

  // A name that GBK cannot hold where GBK is read: refused, naming the item and the name, and no
  // package is written.
  json manifest = json::parse(read("made/for/packs/packs.json"));
  manifest["countryPacks"]["items"][1]["names"][0] = "ประเทศไทย";
  write("made/for/packs/bad.json", manifest.dump());
  EXPECT_EQ(cli("pack made/for/packs/bad.json -o bad.dkr"), 1);
  EXPECT_NE(read("err.txt").find("countryPacks.items[1].names[0]: the name \"ประเทศไทย\""), std::string::npos)
      << read("err.txt");
  EXPECT_FALSE(fs::exists(dir_ / "bad.dkr"));
}

// A value outside an option's range is a mistake in the command line (exit status 2) that names
// the option, and nothing is written.
TEST_F(PackageTool, SynthRefusesValuesOutsideItsOptionsNamingThem) {
  const struct {
    const char* options;
    const char* named;
  } cases[] = {
      {"-n -5", "-n/--records"},
      {"--records -1", "-n/--records"},
      {"-n 10 --country-records -3", "--country-records"},
      {"-n 10 --seed -1", "--seed"},
      {"-n 10 --extra-length 51", "--extra-length"},
      {"-n 10 --extra-percent 101", "--extra-percent"},
      {"-n 4294967296", "-n/--records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(cli(std::string("camera synth ") + c.options + " -o records.csv"), 2);
    EXPECT_NE(read("err.txt").find(c.named), std::string::npos) << read("err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "records.csv"));
  }
  EXPECT_EQ(cli("camera synth -n 10 --extra-length 50 --extra-percent 100 -o records.csv"), 0)
      << read("err.txt");
}

TEST_F(PackageTool, PacksFolderThatCannotBeMadeIsNamed) {
  ASSERT_EQ(cli("camera synth -n 20 -o records.csv"), 0) << read("err.txt");
  write("taken", "a file where a folder would go");
  EXPECT_EQ(cli("camera packs records.csv --dir taken/packs"), 1);
  EXPECT_NE(read("err.txt").find("cannot make the folder taken/packs"), std::string::npos) << read("err.txt");
}

// `camera show` and `voice show` show only what a file holds: a file whose header announces
// more than its bytes hold is refused with the reason (exit status 1, nothing on standard
// output), and a compact blob given as plain is recognised by its header fitting the compact form.
TEST_F(PackageTool, ShowRefusesFilesThatAreNoBlobOrTable) {
  write("records.csv",
        "region,x,y,type,speed\n北京,11691268,3940019,2,40\n北京,11691300,3940100,1,60\n"
        "上海,12147000,3123000,1,80\n");
  ASSERT_EQ(cli("camera blob records.csv -o plain.bin"), 0) << read("err.txt");
  ASSERT_EQ(cli("camera blob records.csv --form older-plain -o older.bin"), 0) << read("err.txt");
  ASSERT_EQ(cli("camera blob records.csv --form compact -o compact.bin"), 0) << read("err.txt");
  ASSERT_EQ(cli("camera blob records.csv --form compact --scramble -o scrambled.bin"), 0) << read("err.txt");
  write("voices.json",
        R"({"prompts": [{"id": 3, "size": 40, "fill": 1}, {"id": 200, "size": 20, "fill": 2}]})");
  ASSERT_EQ(cli("voice build voices.json -o voices.bin"), 0) << read("err.txt");
  const std::string plain = read("plain.bin");
  const std::string older = read("older.bin");
  const std::string voices = read("voices.bin");
  const kr::package::Bytes noise = kr::test::randomBytes(3000, 22);
  write("random.bin", std::string(noise.begin(), noise.end()));
  write("plain-cut.bin", plain.substr(0, plain.size() - 5));
  write("older-cut.bin", older.substr(0, 16 + 9));
  write("plain-header-cut.bin", plain.substr(0, 30));
  std::string moreRecords = older;
  moreRecords[12] = 100;  // the older plain header's record count
  write("more-records.bin", moreRecords);
  std::string badBlocks = plain;
  badBlocks[28] = static_cast<char>(0xF0);  // the block table's offset, past the end
  write("bad-block-table.bin", badBlocks);
  write("voices-cut.bin", voices.substr(0, voices.size() - 1));
  std::string morePrompts = voices;
  morePrompts[12] = 9;  // prompt count
  write("more-prompts.bin", morePrompts);
  std::string farPrompt = voices;
  farPrompt[16 + 10 + 6] = static_cast<char>(0xFF);  // the second prompt's data offset
  write("far-prompt.bin", farPrompt);
  write("voices-header-cut.bin", voices.substr(0, 10));

  const struct {
    const char* command;
    int status;
    const char* says;  // on standard error when refused, else on standard output
  } cases[] = {
      {"camera show plain.bin", 0, "records 3, record size 9"},
      {"camera show older.bin", 0, "older plain header (16 bytes)"},
      {"camera show --compact compact.bin", 0, "records 3, record size 12"},
      {"camera show compact.bin", 0, "only the compact form fits its bytes"},
      {"camera show scrambled.bin", 0, "once word-chain descrambled"},
      {"camera show --compact --scrambled scrambled.bin", 0, "compact (scrambled), compact header"},
      {"camera show random.bin", 1, "random.bin is no camera blob: the header announces"},
      {"camera show --compact random.bin", 1, "is no camera blob"},
      {"camera show plain-cut.bin", 1, "past the end of the"},
      {"camera show older-cut.bin", 1, "announces 3 records of 9 bytes"},
      {"camera show plain-header-cut.bin", 1, "too short for its header"},
      {"camera show more-records.bin", 1, "announces 100 records"},
      {"camera show bad-block-table.bin", 1, "the block table"},
      {"camera show --compact --scrambled compact.bin", 1, "is no camera blob"},
      {"voice show voices.bin", 0, "id 200: 20 bytes at 76"},
      {"voice show random.bin", 1, "random.bin is no voice table: the header announces"},
      {"voice show voices-cut.bin", 1, "prompt 1 (id 200) has 20 bytes at byte 76"},
      {"voice show more-prompts.bin", 1, "announces 9 prompts"},
      {"voice show far-prompt.bin", 1, "prompt 1 (id 200)"},
      {"voice show voices-header-cut.bin", 1, "too short for the voice table header"},
      {"voice show --json random.bin", 1, "is no voice table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(cli(c.command), c.status) << read("out.txt");
    const std::string said = read(c.status == 0 ? "out.txt" : "err.txt");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.status != 0) {
      EXPECT_EQ(read("out.txt"), "");
    }
  }
}

TEST(PackageDates, RoundTripAndRefuseNonsense) {
  std::uint32_t s = 0;
  ASSERT_TRUE(kr::package::parseDate("2024-02-29 23:59:58", s));
  // The leap day starts at 1709164800 and the time adds 86398 seconds. The sum fits only if the
  // text is read as UTC, so the local time zone must not enter into it.
  EXPECT_EQ(s, 1709251198u);
  EXPECT_EQ(kr::package::formatDate(s), "2024-02-29 23:59:58");
  EXPECT_EQ(kr::package::formatDate(0), "1970-01-01 00:00:00");
  // The result counts seconds since 1970 in an unsigned number, so an earlier date has no value
  // and must be refused.
  EXPECT_FALSE(kr::package::parseDate("1969-12-31", s));
  // Hours end at 23. Midnight has to be written as 00:00:00 of the next day and is not carried
  // over from 24.
  EXPECT_FALSE(kr::package::parseDate("2024-01-01 24:00:00", s));
  EXPECT_FALSE(kr::package::parseDate("yesterday", s));
}

}  // namespace

namespace {

// Voice table descriptions with values of the wrong kind are refused with a message and no
// table; a hex text with a bad digit is not cut short at that digit.
TEST_F(PackageTool, VoiceBuildRefusesBadDescriptions) {
  // Each description has one fault: a digit that is not hex, or a text or list where a number
  // belongs. The name doubles as the file name and as the trace shown with a failure.
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"bad-digit.csv", "id,hex\n3,0z\n"},
      {"bad-digit.json", R"({"prompts": [{"id": 3, "hex": "zz"}]})"},
      {"fill-text.json", R"({"prompts": [{"id": 3, "size": 2, "fill": "x"}]})"},
      {"format-text.json", R"({"format": "a", "prompts": [{"id": 3, "size": 2}]})"},
      {"word8-text.json", R"({"word8": [1], "prompts": [{"id": 3, "size": 2}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.content);
    EXPECT_EQ(cli(std::string("voice build ") + c.name + " -o t.bin"), 1);
    EXPECT_NE(read("err.txt").find("voice build"), std::string::npos) << read("err.txt");
    // The bad cases run before the good one, because that one creates t.bin and would make this
    // check fail.
    EXPECT_FALSE(fs::exists(dir_ / "t.bin"));
  }
  // The hex text mixes upper and lower case, and the second prompt is given by size and fill, so
  // one table covers both ways of describing data.
  write("good.json",
        R"({"format": 2, "prompts": [{"id": 3, "hex": "0a0B"}, {"id": 7, "size": 3, "fill": 9}]})");
  ASSERT_EQ(cli("voice build good.json -o t.bin"), 0) << read("err.txt");
  const std::string table = read("t.bin");
  // The sum is 41: 16 bytes at the start, 10 for each of the two prompts, then 2 and 3 bytes of
  // data.
  ASSERT_EQ(table.size(), 16u + 2 * 10 + 2 + 3);
  // The data begins at 16 + 2 * 10 = 36. The two bytes of prompt 3 come first and the three fill
  // bytes of prompt 7 follow directly, without padding.
  EXPECT_EQ(table.substr(36), std::string("\x0A\x0B\x09\x09\x09", 5));
}

}  // namespace

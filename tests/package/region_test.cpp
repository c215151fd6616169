/*
 * Checks how camera records are picked from a package by region name and type mask, and how the
 * picked ones are written into a new camera block. The fixture builds an enciphered package from
 * small item lists, opens it from memory and hands the opened lists to the region functions. A
 * built block is copied out and released, then compared byte for byte with what the camera writers
 * make of a hand-ordered record list, or read back and inspected. Name matching, mask bits and
 * size estimates have tests of their own. The default program entry, with its masks open, is the
 * base that tests narrow by clearing bits.
 */
#include "package/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "package/authoring/builder.h"
#include "package/authoring/camera_pack.h"
#include "package/authoring/camera_synth.h"
#include "package/camera_data.h"
#include "package/cipher.h"
#include "package/sections.h"

namespace {

using kr::camera::ByteVector;
using kr::camera::PackItem;

// These four GBK bytes begin the longer GBK name below, so a byte search finds the one in the
// other. The UTF-8 form has no such run of bytes, so matching it against GBK takes a conversion
// first.
const char kBeijingGbk[] = "\xB1\xB1\xBE\xA9";
const char kBeijingShiGbk[] = "\xB1\xB1\xBE\xA9\xCA\xD0";  // 北京市
const char kBeijingShiUtf8[] = "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82";

using kr::camera::CameraSetPtr;
using kr::package::PackagePtr;

// The mask bits that the tests probe start out set, so a test has to close just the ones it is
// about.
ProgramEntry defaultEntry() {
  ProgramEntry entry;
  KR_ProgramEntry_setDefaults(&entry);
  return entry;
}

// Bit n sits in byte n / 8, counted from the least significant end: n = 11 clears bit 3 of byte 1,
// that is, ANDs it with 0xF7. The mask must have more than n bits, as nothing checks the range.
void clearBit(std::uint8_t* mask, unsigned n) {
  mask[n / 8] = static_cast<std::uint8_t>(mask[n / 8] & ~(1u << (n % 8)));
}

// The text is copied without its terminator and without a length check, so it must fit the
// record's extra field. The default empty text copies nothing.
CameraRecord record(std::int32_t x, std::int32_t y, std::int32_t type, const char* extra = "") {
  CameraRecord r;
  KR_CameraRecord_buildLong(&r, CameraFields{x, y, type, 80, 60, 90, 0, 300});
  std::memcpy(r.extra, extra, std::strlen(extra));
  return r;
}

PackItem item(const std::string& name, std::vector<CameraRecord> records) {
  PackItem i;
  i.name1 = name;
  i.records = std::move(records);
  return i;
}

// Adds to a plain item what the country form needs: two more names and a kind, here fixed at 1.
PackItem country(const std::string& n1, const std::string& n2, const std::string& n3,
                 std::vector<CameraRecord> records) {
  PackItem i = item(n1, std::move(records));
  i.name2 = n2;
  i.name3 = n3;
  i.kind = 1;
  return i;
}

// A real package: built by the package builder (enciphered, so the lists and camera sections
// travel through TEA and the word chain) and opened as any package is.
struct Contents {
  std::vector<PackItem> provinces;
  std::vector<PackItem> countries;
  // An empty vector leaves the section out of the package altogether, which is what the tests for
  // missing sections rely on.
  ByteVector cameraPlain;
  ByteVector cameraCompact;  // as the compact writer makes it before its final scramble
  // A multiple of 8, so any number of records fills whole cipher blocks.
  std::uint32_t plainRecordSize = 16;
};

// The four lists get four different dates, 1000 to 4000, so the date in a built block tells which
// list the builder took it from.
PackagePtr openPackage(const Contents& c) {
  kr::package::PackageContent content;
  content.enciphered = true;
  // The plain province items are enciphered one by one: whole 8-byte blocks only.
  content.provincePacks = kr::camera::provinceListContent(1000, 12, false, c.provinces);
  content.provincePacksPlain = kr::camera::provinceListContent(2000, c.plainRecordSize, true, c.provinces);
  content.countryPacks = kr::camera::countryListContent(3000, 16, false, c.countries);
  content.countryPacksPlain = kr::camera::countryListContent(4000, 16, true, c.countries);
  // Enciphered sections are whole TEA blocks; readers ignore the padding after the blob.
  auto padded = [](ByteVector bytes) {
    // Rounds up to the next multiple of 8: 9 bytes become 16, while 16 stay 16.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
  };
  if (!c.cameraPlain.empty()) content.blobs[PackageSection::cameraDataPlain] = {padded(c.cameraPlain)};
  if (!c.cameraCompact.empty()) content.blobs[PackageSection::cameraDataCompact] = {padded(c.cameraCompact)};
  const kr::package::BuildResult built = kr::package::buildPackage(content);
  EXPECT_TRUE(built.ok()) << built.error;
  // The built bytes go out of scope on return, so the tests rely on the opened package not
  // pointing into them.
  PackagePtr package(KR_Package_openMemory(built.bytes.data(), built.bytes.size()));
  EXPECT_NE(package, nullptr);
  return package;
}

PackagePtr packageWith(const std::vector<PackItem>& provinces, const std::vector<PackItem>& countries) {
  return openPackage(Contents{provinces, countries, {}, {}});
}

// Copies before releasing, because the release may free the data. Afterwards the same BuiltData
// can be passed to the next build.
ByteVector take(BuiltData& result) {
  ByteVector bytes(result.data, result.data + result.size);
  KR_BuiltData_release(&result);
  return bytes;
}

// Takes the bytes by value, so descrambling changes a copy and the caller can still compare the
// original. Compact blocks come out of the builders scrambled and must be descrambled before
// parsing; the reset makes the chain start afresh whatever ran before it. Plain blocks are parsed
// as they are.
CameraSetPtr readBack(ByteVector bytes, bool compact) {
  if (compact) {
    KR_WordChain_resetDescrambler();
    KR_WordChain_descramble(bytes.data(), bytes.size());
  }
  CameraSetPtr set(KR_CameraData_newSet());
  EXPECT_TRUE(kr::camera::readBlob(bytes, *set, {}, !compact));
  return set;
}

// Keeps the stored order, so a comparison also checks how the writer sorted the records.
std::vector<std::int32_t> xsOf(const CameraDataSet& set) {
  std::vector<std::int32_t> xs;
  for (std::uint32_t i = 0; i < KR_CameraData_count(&set); ++i) {
    CameraRecord r;
    KR_CameraData_recordAt(&set, i, &r);
    xs.push_back(KR_CameraRecord_fields(r).x);
  }
  return xs;
}

// The first name is the package item's, the second the one looked for. A match is equality without
// regard to case, or the second name occurring inside the first with its case exact. That is why
// "Shanghai City" fails for "shanghai" where "shanghai city" passes. An empty or null item name
// matches nothing here.
TEST(RegionNames, MatchingRules) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const Case cases[] = {
      {"BEIJING", "beijing", true},          // equality ignores case
      {kBeijingShiGbk, kBeijingGbk, true},   // the item contains the table name
      {kBeijingShiUtf8, kBeijingGbk, true},  // UTF-8 item name, GBK table name
      {kBeijingGbk, kBeijingShiUtf8, true}, {"shaanxi", "sanxi", false}, {"shaanxi", "shanxi", false},
      {"Shanghai City", "shanghai", false},  // containment is case-sensitive
      {"shanghai city", "shanghai", true},  {"", "beijing", false},      {nullptr, "beijing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
    EXPECT_EQ(KR_Region_nameMatches(c.a, c.b), c.match ? 1 : 0);
  }
}

// Province 0 matches both item 2, by containment, and item 3, by equality; the lower index wins,
// so an exact match further on does not take precedence. Province 1 finds "SHANGHAI" because
// equality ignores case.
TEST(RegionNames, ProvinceTakesTheFirstMatchingItem) {
  const PackagePtr package = packageWith(
      {item("shaanxi", {}), item("SHANGHAI", {}), item(kBeijingShiGbk, {}), item("beijing", {})}, {});
  const ProvinceList& list = package->provincePacks;
  EXPECT_EQ(KR_Region_findProvince(&list, 0), 2);
  EXPECT_EQ(KR_Region_findProvince(&list, 1), 1);
  // "shaanxi" contains neither "shanxi" nor "sanxi", so item 0 must not be taken for either of
  // them.
  EXPECT_EQ(KR_Region_findProvince(&list, 9), -1);   // shanxi
  EXPECT_EQ(KR_Region_findProvince(&list, 10), -1);  // sanxi
}

TEST(RegionNames, CountryMatchesAnyNameForEqualityOnly) {
  const PackagePtr package = packageWith(
      {}, {country("\xD4\xBD\xC4\xCF", "Vietnam", "Viet Nam", {}), country("A", "Korea", "Hanguk", {})});
  const CountryList& list = package->countryPacks;
  EXPECT_EQ(KR_Region_findCountry(&list, "VIETNAM"), 0);
  EXPECT_EQ(KR_Region_findCountry(&list, "viet nam"), 0);
  EXPECT_EQ(KR_Region_findCountry(&list, "\xD4\xBD\xC4\xCF"), 0);
  EXPECT_EQ(KR_Region_findCountry(&list, "hanguk"), 1);
  // "Viet" occurs inside two of the names, and would be found if countries matched by containment
  // as provinces do.
  EXPECT_EQ(KR_Region_findCountry(&list, "Viet"), -1);
}

enum class Mask { type, m800, m10000, m20000, m30000, m40000, m50000 };

// The pointer leads into the entry itself, so writing through it changes the entry; pass a copy to
// keep the original open. The final return is for values outside the enumerators.
std::uint8_t* maskOf(ProgramEntry& e, Mask m) {
  switch (m) {
    case Mask::type:
      return e.typeMask;
    case Mask::m800:
      return e.voiceMask800;
    case Mask::m10000:
      return e.voiceMask10000;
    case Mask::m20000:
      return e.voiceMask20000;
    case Mask::m30000:
      return e.voiceMask30000;
    case Mask::m40000:
      return e.voiceMask40000;
    case Mask::m50000:
      return e.voiceMask50000;
  }
  return nullptr;
}

// In most ranges the bit number is the id less the start of the range: 999 - 800 = 199, 30799 -
// 30000 = 799. The 10000 range packs differently, with eight bits for each hundred: 10103 gives 1
// * 8 + 3 = 11 and 10500 gives 5 * 8 + 0 = 40. Ids up to 127 use the type mask directly.
TEST(RegionMasks, VoiceIdsUseTheirRangesBits) {
  struct Case {
    std::uint16_t id;
    Mask mask;
    unsigned bitNumber;  // the bit that decides; cleared to see the id rejected
  };
  const Case cases[] = {
      {3, Mask::type, 3},        {127, Mask::type, 127},    {800, Mask::m800, 0},
      {999, Mask::m800, 199},    {10003, Mask::m10000, 3},  {10103, Mask::m10000, 11},
      {10500, Mask::m10000, 40}, {20079, Mask::m20000, 79}, {30799, Mask::m30000, 799},
      {40000, Mask::m40000, 0},  {50001, Mask::m50000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh entry for each case, so a bit cleared earlier cannot be the reason for a rejection.
    // The id must pass first, which shows that the one cleared bit makes the difference.
    ProgramEntry probe = defaultEntry();
    EXPECT_EQ(KR_Region_voiceIdAllowed(&probe, c.id), 1);
    clearBit(maskOf(probe, c.mask), c.bitNumber);
    EXPECT_EQ(KR_Region_voiceIdAllowed(&probe, c.id), 0);
  }
}

// With the masks all zero, an id that still passes cannot have been looked up in one. The ids sit
// at the edges of the ranges: 20080 passes because the 20000 mask ends at 20079, and 0 passes
// although the type mask has a bit 0.
TEST(RegionMasks, IdsOutsideTheMasksAreAlwaysAllowed) {
  ProgramEntry closed = defaultEntry();
  std::memset(closed.typeMask, 0, sizeof closed.typeMask);
  std::memset(closed.voiceMask800, 0, sizeof closed.voiceMask800);
  std::memset(closed.voiceMask10000, 0, sizeof closed.voiceMask10000);
  std::memset(closed.voiceMask20000, 0, sizeof closed.voiceMask20000);
  std::memset(closed.voiceMask30000, 0, sizeof closed.voiceMask30000);
  std::memset(closed.voiceMask40000, 0, sizeof closed.voiceMask40000);
  std::memset(closed.voiceMask50000, 0, sizeof closed.voiceMask50000);
  for (int id : {0, 128, 200, 799, 1000, 9999, 14999, 20080, 29999, 30800, 40800, 50800, 60000, 65535}) {
    EXPECT_EQ(KR_Region_voiceIdAllowed(&closed, static_cast<std::uint16_t>(id)), 1) << id;
  }
  // The counterpart: ids at the ends of the ranges do reach a mask, so these must be refused.
  for (int id : {1, 127, 800, 999, 10000, 10099, 20000, 30000, 40799, 50000}) {
    EXPECT_EQ(KR_Region_voiceIdAllowed(&closed, static_cast<std::uint16_t>(id)), 0) << id;
  }
  EXPECT_EQ(KR_Region_typeAllowed(&closed, 5), 0);
}

// This check decides whether the filters may hand back a section untouched, so a mask it ignores
// does not cause a rebuild when closed.
TEST(RegionMasks, AllMasksOpenIgnoresThe800And50000Masks) {
  ProgramEntry entry = defaultEntry();
  EXPECT_EQ(KR_Region_allMasksOpen(&entry), 1);
  std::memset(entry.voiceMask800, 0, sizeof entry.voiceMask800);
  std::memset(entry.voiceMask50000, 0, sizeof entry.voiceMask50000);
  EXPECT_EQ(KR_Region_allMasksOpen(&entry), 1);
  for (Mask m : {Mask::type, Mask::m10000, Mask::m20000, Mask::m30000, Mask::m40000}) {
    ProgramEntry probe = entry;
    // 0xFE clears bit 0 alone. One closed bit in any of these masks is enough, even bit 0 of the
    // type mask, which voice id 0 never consults.
    maskOf(probe, m)[0] = 0xFE;
    EXPECT_EQ(KR_Region_allMasksOpen(&probe), 0);
  }
  // Clears bit 127, the last of the type mask, so a check that stopped short of the final byte
  // would fail here.
  entry.typeMask[15] = 0x7F;
  EXPECT_EQ(KR_Region_allMasksOpen(&entry), 0);
}

// Holds the package, the province flags and the program entry that the build tests share. Each
// test gets a new fixture, so it may clear mask bits or replace the package without affecting the
// others.
class RegionBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shanghai before Beijing in the list; equal y values across the two provinces.
    beijing_ = {record(11600000, 4000000, 1, "bj-a"), record(11610000, 3990000, 2),
                record(11620000, 4000000, 5, "bj-c")};
    // Sorting by y alone does not settle the order of records that tie, as at 4000000, so an
    // expected list has to append its records in the same order as the builder.
    shanghai_ = {record(12100000, 3100000, 1), record(12110000, 4000000, 2, "sh-b")};
    package_ =
        packageWith({item("shanghai", shanghai_), item(kBeijingGbk, beijing_), item("tianjin", {})},
                    {country("\xD4\xBD\xC4\xCF", "Vietnam", "Viet Nam", {record(10500000, 2100000, 1, "vn")}),
                     country("B", "Korea", "Hanguk", {record(12700000, 3700000, 3)})});
    // The flags go by province number, not by place in the list: 0 is Beijing and 1 is Shanghai,
    // though the list has them the other way round.
    flags_[0] = 1;
    flags_[1] = 1;
  }

  // What the writers make of the records in the given order.
  ByteVector expected(const std::vector<CameraRecord>& records, bool compact, std::int32_t extraLength,
                      std::int32_t shortForm, std::int32_t extraTable, std::int32_t version,
                      std::uint32_t date) {
    // The expected block comes from the same writers the builders are compared against, so a
    // mismatch points to the choice or order of records or to a header field, not to the encoding.
    // Results with the compact flag are scrambled, like the compact builders' output.
    CameraSetPtr set(KR_CameraData_newSet());
    for (const CameraRecord& r : records) KR_CameraData_appendRecord(set.get(), r);
    set->extraLength = extraLength;
    set->shortForm = shortForm;
    set->extraTable = extraTable;
    set->blockIndex = 1;
    set->version = version;
    set->date = date;
    std::uint32_t size = 0;
    std::uint8_t* data =
        compact ? KR_CameraData_writeCompact(set.get(), &size) : KR_CameraData_writePlain(set.get(), &size);
    // The writer's buffer belongs to this function, so it is copied and then freed with the
    // library's own call.
    ByteVector out(data, data + size);
    KR_Mem_free(data);
    return out;
  }

  std::vector<CameraRecord> plainProvinceRecords(const std::vector<CameraRecord>& in) {
    // Plain province packs hold 9-byte records: what goes in is the short layout of each.
    std::vector<CameraRecord> out = in;
    for (CameraRecord& r : out) {
      KR_CameraRecord_toShort(&r);
      // The short form keeps seven extra bytes; what lies beyond them is lost in the package and
      // has to be zero here too, or the blocks would differ.
      std::memset(r.extra + 7, 0, kCameraExtraMax - 7);
    }
    return out;
  }

  std::vector<CameraRecord> beijing_, shanghai_;
  // The filter test replaces this with a package that has camera sections; the one from SetUp has
  // none.
  PackagePtr package_;
  std::uint8_t flags_[KR_PROVINCE_COUNT] = {};
  ProgramEntry entry_ = defaultEntry();
};

TEST_F(RegionBuild, CompactProvincesTakeProvinceOrderAndAreMarkedScrambled) {
  BuiltData result{};
  ASSERT_EQ(KR_Region_buildCompactProvinces(package_.get(), &entry_, flags_, &result), 1);
  EXPECT_EQ(result.built, 1u);
  EXPECT_EQ(result.scrambled, 1u);
  // Beijing comes first because it is province 0, although the package lists Shanghai before it.
  std::vector<CameraRecord> inOrder = beijing_;
  inOrder.insert(inOrder.end(), shanghai_.begin(), shanghai_.end());
  for (CameraRecord& r : inOrder) std::memset(r.extra, 0, sizeof r.extra);  // compact packs carry none
  // Date 1000 shows that the block was made from the compact province list.
  EXPECT_EQ(take(result), expected(inOrder, true, 0, 1, 1, 0, 1000));
}

// Closing type 2 removes the second record of both provinces, leaving three of five. The header
// takes date 2000 from the plain list and has seven extra bytes, against none in the compact form.
TEST_F(RegionBuild, PlainProvincesDropDisallowedTypesAndKeepExtras) {
  clearBit(entry_.typeMask, 2);
  BuiltData result{};
  ASSERT_EQ(KR_Region_buildPlainProvinces(package_.get(), &entry_, flags_, &result), 1);
  EXPECT_EQ(result.scrambled, 0u);
  std::vector<CameraRecord> inOrder = {beijing_[0], beijing_[2], shanghai_[0]};
  const ByteVector bytes = take(result);
  EXPECT_EQ(bytes, expected(plainProvinceRecords(inOrder), false, 7, 1, 1, 1, 2000));
  const CameraSetPtr back = readBack(bytes, false);
  EXPECT_EQ(back->extraTable, 1);
  EXPECT_EQ(KR_CameraData_count(back.get()), 3u);
}

TEST_F(RegionBuild, CountriesInTheOrderChosenAndVersionByLayoutKind) {
  // Korea comes first here though it is second in the package, and "nowhere" matches no country.
  // An unknown name is passed over and does not fail the build.
  const char* names[] = {"korea", "nowhere", "VIETNAM"};
  BuiltData result{};
  ASSERT_EQ(KR_Region_buildCompactCountries(package_.get(), &entry_, names, 3, &result), 1);
  std::vector<CameraRecord> inOrder = {record(12700000, 3700000, 3), record(10500000, 2100000, 1, "vn")};
  EXPECT_EQ(take(result), expected(inOrder, true, 4, 0, 0, 0, 3000));

  // Layout kind 1 gives version 0 and kind 2 gives version 1, with the same records in both. The
  // date is 4000, from the plain country list.
  for (std::uint32_t layoutKind : {1u, 2u}) {
    entry_.layoutKind = layoutKind;
    ASSERT_EQ(KR_Region_buildPlainCountries(package_.get(), &entry_, names, 3, &result), 1);
    const ByteVector bytes = take(result);
    EXPECT_EQ(bytes, expected(inOrder, false, 4, 0, 0, layoutKind > 1 ? 1 : 0, 4000));
    const CameraSetPtr back = readBack(bytes, false);
    // The records were appended with Korea first, but the writer sorts by ascending y: Vietnam at
    // 2100000 precedes Korea at 3700000.
    EXPECT_EQ(xsOf(*back), (std::vector<std::int32_t>{10500000, 12700000}));
  }
}

// Mixed blocks use the long form, since country records need it. Province records join them
// already reduced to what the short form kept, so their coordinates and extras stay as coarse as
// in the plain province packs.
TEST_F(RegionBuild, MixedTakesCountriesThenProvinces) {
  const char* names[] = {"Vietnam"};
  BuiltData result{};
  ASSERT_EQ(KR_Region_buildPlainMixed(package_.get(), &entry_, names, 1, flags_, &result), 1);
  std::vector<CameraRecord> inOrder = {record(10500000, 2100000, 1, "vn")};
  for (const CameraRecord& r : plainProvinceRecords(beijing_)) inOrder.push_back(r);
  for (const CameraRecord& r : plainProvinceRecords(shanghai_)) inOrder.push_back(r);
  const ByteVector bytes = take(result);
  EXPECT_EQ(bytes, expected(inOrder, false, 4, 0, 0, 1, 4000));
  EXPECT_EQ(readBack(bytes, false)->shortForm, 0);

  // No names with a count of zero leaves just the flagged provinces, three records and two.
  ASSERT_EQ(KR_Region_buildCompactMixed(package_.get(), &entry_, nullptr, 0, flags_, &result), 1);
  EXPECT_EQ(result.scrambled, 1u);
  EXPECT_EQ(KR_CameraData_count(readBack(take(result), true).get()), 5u);

  // Null flags select no province, so the single Vietnam record is what remains.
  ASSERT_EQ(KR_Region_buildCompactMixed(package_.get(), &entry_, names, 1, nullptr, &result), 1);
  EXPECT_EQ(KR_CameraData_count(readBack(take(result), true).get()), 1u);
}

TEST_F(RegionBuild, FiltersHandBackTheSectionWhenEveryMaskIsOpen) {
  // The y values fall while x rises, so sorted output shows x in reverse: 3, 2, 1.
  const std::vector<CameraRecord> all = {record(1, 30, 1), record(2, 20, 2, "x"), record(3, 10, 3)};
  kr::camera::BlobOptions options;
  options.date = 77;
  Contents contents;
  ASSERT_TRUE(kr::camera::buildCameraBlob(all, options, &contents.cameraPlain, nullptr));
  options.form = kr::camera::BlobForm::compact;
  ASSERT_TRUE(kr::camera::buildCameraBlob(all, options, &contents.cameraCompact, nullptr));
  package_ = openPackage(contents);
  const DataBlob& compact = package_->cameraDataCompact;
  ASSERT_EQ(compact.scrambled, 1u);
  // Kept to show later that filtering leaves the package's own scrambled bytes alone.
  const ByteVector compactAsOpened(compact.data, compact.data + compact.size);

  BuiltData result{};
  ASSERT_EQ(KR_Region_filterCompact(package_.get(), &entry_, &result), 1);
  EXPECT_EQ(result.built, 0u);
  EXPECT_EQ(result.data, compact.data);
  EXPECT_EQ(result.scrambled, 1u);
  KR_BuiltData_release(&result);  // not the caller's: nothing is freed

  // Closing the 800 mask does not count as a restriction on camera types, so the plain section is
  // still handed back as it is.
  std::memset(entry_.voiceMask800, 0, sizeof entry_.voiceMask800);
  ASSERT_EQ(KR_Region_filterPlain(package_.get(), &entry_, &result), 1);
  EXPECT_EQ(result.built, 0u);
  EXPECT_EQ(result.data, package_->cameraDataPlain.data);

  // Type 2 is now closed, so the section can no longer be reused: a new block is written without
  // the record at x = 2.
  clearBit(entry_.typeMask, 2);
  ASSERT_EQ(KR_Region_filterCompact(package_.get(), &entry_, &result), 1);
  EXPECT_EQ(result.built, 1u);
  EXPECT_EQ(result.scrambled, 1u);
  EXPECT_EQ(xsOf(*readBack(take(result), true)), (std::vector<std::int32_t>{3, 1}));
  // The package's section is still as it was opened: the filter worked on a copy.
  EXPECT_EQ(ByteVector(compact.data, compact.data + compact.size), compactAsOpened);

  ASSERT_EQ(KR_Region_filterPlain(package_.get(), &entry_, &result), 1);
  EXPECT_EQ(result.scrambled, 0u);
  const CameraSetPtr back = readBack(take(result), false);
  EXPECT_EQ(back->date, 77u);
  EXPECT_EQ(xsOf(*back), (std::vector<std::int32_t>{0, 0}));  // 9-byte form keeps x in tens
}

TEST_F(RegionBuild, MissingSectionsGiveNothing) {
  // With a type closed, the filter would have to build from a section this package does not have.
  // It returns 0 and leaves the data pointer null.
  clearBit(entry_.typeMask, 2);
  BuiltData result{};
  EXPECT_EQ(KR_Region_filterPlain(package_.get(), &entry_, &result), 0);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(KR_Region_buildPlainProvinces(nullptr, &entry_, flags_, &result), 0);
}

// Lists whose one item claims almost 2^32 records of size 0: the section holds no record
// bytes at all, so the builders have nothing to read and nothing to make room for.
TEST(RegionBuildForged, HugeCountsOverRecordSizeZeroBuildAnEmptyBlock) {
  ByteVector countries(12 + kr::package::KR_COUNTRY_HEADER_SIZE, 0);
  kr::storeLe32(countries, 8, 1);
  std::memcpy(countries.data() + 12 + 50, "Ghost", 5);
  // Offset 200 in the country header is the record count. The record size at offset 4 of the
  // section stays zero, so the claimed 4294967280 records need 0 bytes and the section passes the
  // size check.
  kr::storeLe32(countries, 12 + 200, 0xFFFFFFF0u);
  ByteVector provinces(16 + kr::package::KR_PROVINCE_HEADER_SIZE, 0);
  kr::storeLe32(provinces, 12, 1);
  std::memcpy(provinces.data() + 16, "beijing", 7);
  kr::storeLe32(provinces, 16 + 50, 0xFFFFFFF0u);

  // The parsers fill the lists of an empty package directly, without going through a package file.
  const PackagePtr package(KR_Package_new());
  ASSERT_NE(package, nullptr);
  ASSERT_EQ(kr::package::parseCountryList(countries, &package->countryPacks).outcome,
            kr::package::SectionOutcome::read);
  ASSERT_EQ(kr::package::parseCountryList(countries, &package->countryPacksPlain).outcome,
            kr::package::SectionOutcome::read);
  ASSERT_EQ(kr::package::parseProvinceListPlain(provinces, nullptr, &package->provincePacksPlain).outcome,
            kr::package::SectionOutcome::read);
  const ProgramEntry entry = defaultEntry();
  const char* names[] = {"Ghost"};
  std::uint8_t flags[KR_PROVINCE_COUNT] = {1};
  BuiltData result{};
  ASSERT_EQ(KR_Region_buildCompactCountries(package.get(), &entry, names, 1, &result), 1);
  EXPECT_EQ(KR_CameraData_count(readBack(take(result), true).get()), 0u);
  ASSERT_EQ(KR_Region_buildPlainMixed(package.get(), &entry, names, 1, flags, &result), 1);
  EXPECT_EQ(KR_CameraData_count(readBack(take(result), false).get()), 0u);
  ASSERT_EQ(KR_Region_buildPlainProvinces(package.get(), &entry, flags, &result), 1);
  EXPECT_EQ(KR_CameraData_count(readBack(take(result), false).get()), 0u);
}

// The sizes are indexed by position in the list, not by province number as the flags are. The
// expected values are counted from the source items, leaving out type 1, which the mask closes.
TEST(RegionEstimate, SizesFollowTheListOrderAndTheTypeMask) {
  kr::camera::SyntheticOptions options;
  options.records = 3000;
  options.extraLength = 4;
  options.extraPercent = 30;
  std::vector<PackItem> provinces = kr::camera::syntheticProvinces(options);
  // Fixes the list at 30 items, fewer than there are provinces, so the last slots have no item and
  // must come back as zero.
  provinces.resize(30);
  const PackagePtr package = packageWith(provinces, {});
  ProgramEntry entry = defaultEntry();
  clearBit(entry.typeMask, 1);
  // Left without initial values on purpose of the check: the function has to write the unused
  // slots too.
  std::uint32_t sizes[KR_PROVINCE_COUNT];
  for (int plain : {0, 1}) {
    SCOPED_TRACE(plain);
    ASSERT_EQ(KR_Region_estimateProvinceSizes(package.get(), plain, &entry, sizes), 1);
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
      std::uint32_t records = 0;
      std::uint32_t withExtras = 0;
      if (i < provinces.size()) {
        for (const CameraRecord& r : provinces[i].records) {
          if (KR_CameraRecord_fields(r).type == 1) continue;
          ++records;
          // Compact packs carry no extra bytes; plain ones carry seven.
          if (plain != 0 && r.extra[0] != 0) ++withExtras;
        }
      }
      // A record costs 9 bytes and one with extras another 8: 100 records, 30 of them with extras,
      // come to 900 + 240 = 1140.
      EXPECT_EQ(sizes[i], 9 * records + 8 * withExtras) << i;
    }
    EXPECT_EQ(sizes[33], 0u);
  }
}

}  // namespace

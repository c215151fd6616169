/*
 * Checks that the parts of a package read back as they were built, and that damaged sections are
 * dropped or cut back while the package still opens. The usual path fills a PackageContent, builds
 * it to bytes, opens those and compares the opened lists with the content. Layouts that the
 * builder does not make are written word by word and placed in a package as raw sections. An open
 * report then tells whether a section was read, dropped or absent, which an empty list alone would
 * not show.
 */
#include "package/sections.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"
#include "package_fixture.h"

namespace {

using kr::package::Bytes;
using kr::package::PackageContent;
using kr::package::ProgramEntryContent;
using kr::package::ProgramTableContent;
using kr::package::SectionOutcome;
using kr::test::randomBytes;
using S = PackageSection;

// The list holds untyped pointers, so the cast is right just for this list. Check the count before
// calling, as the index is not tested here.
ProgramEntry* entryAt(const UpdatePackage& p, std::uint32_t i) {
  return static_cast<ProgramEntry*>(KR_List_get(p.programEntries, i));
}

bool allBytes(const std::uint8_t* b, std::size_t n, std::uint8_t v) {
  return std::all_of(b, b + n, [v](std::uint8_t x) { return x == v; });
}

// A plain entry stores 16 bytes, so the remaining fields have to come from the defaults: flags and
// masks all ones, an empty address, and radar mute on.
TEST(ProgramTable, PlainTableGivesDefaultsBeyondTheSixteenStoredBytes) {
  PackageContent c;
  c.programTable = ProgramTableContent{};
  c.programTable->entries.push_back({kr::package::programEntryWith("CDP7", 2), randomBytes(100, 1)});
  c.programTable->entries.push_back({kr::package::programEntryWith("703J", 2), {}});
  auto p = kr::test::openBytes(kr::test::buildOrFail(c));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->programEntries->count, 2u);
  const ProgramEntry& e = *entryAt(*p, 0);
  EXPECT_EQ(kr::package::modelCodeText(e.modelCode), "CDP7");
  // The table is at the start of the file: a 4-byte count and two 16-byte entries put the first
  // image at 36.
  EXPECT_EQ(e.imageOffset, 4u + 2 * 16u);
  EXPECT_EQ(e.layoutKind, 2u);
  EXPECT_EQ(e.plainCameraData, 1u);
  EXPECT_EQ(e.regionFlagOff, 1u);
  EXPECT_EQ(e.namedVoice, 1u);
  EXPECT_EQ(e.hasRadarMute, 1);
  EXPECT_TRUE(allBytes(e.provinceFlags, 34, 0xFF));
  EXPECT_TRUE(allBytes(e.typeMask, 16, 0xFF));
  EXPECT_TRUE(allBytes(e.voiceMask800, 25, 0xFF));
  EXPECT_TRUE(allBytes(e.voiceMask50000, 100, 0xFF));
  EXPECT_EQ(e.toolPackageUrl[0], '\0');
  // The image is kept as stored: word-chain scrambled, and flagged so.
  ASSERT_EQ(e.imageSize, 100u);
  ASSERT_NE(e.image, nullptr);
  EXPECT_EQ(e.imageScrambled, 1u);
  // Descrambles a copy with a new chain started from the seed, so the entry's image stays as
  // stored and still agrees with its flag.
  Bytes image(e.image, e.image + e.imageSize);
  kr::package::WordChain chain(kr::settings::kWordChainSeed);
  chain.descramble(image.data(), image.size());
  EXPECT_EQ(image, c.programTable->entries[0].image);
  // An entry without an image has size 0, a null pointer and no scrambled flag, so readers can
  // test any of the three.
  const ProgramEntry& second = *entryAt(*p, 1);
  EXPECT_EQ(second.imageSize, 0u);
  EXPECT_EQ(second.image, nullptr);
  EXPECT_EQ(second.imageScrambled, 0u);
}

TEST(ProgramTable, ExtendedTablesCarryEveryField) {
  // 220-byte entries, and 800-byte entries after three skipped 220-byte ones: each of the
  // latter is read at a stride of 800 and cut to 756 bytes.
  for (std::uint32_t entrySize : {0u, 800u}) {
    PackageContent c;
    // Size 0 selects the 220-byte form.
    c.programTable = ProgramTableContent{true, entrySize, {}};
    for (int i = 0; i < 3; ++i) {
      ProgramEntry f = kr::package::programEntryWith(i == 0 ? "AAAA" : "BBB" + std::to_string(i), 1);
      f.displayType = 3;
      f.noVoice = 1;
      // These fields lie beyond what the 220-byte form can hold, so they are set for the long form
      // only; in the short one the same fields must come back as defaults.
      if (entrySize != 0) {
        f.hasRadarMute = 0;
        // The last byte of the province flags, like the last byte of the 50000 mask below, shows
        // that the entry was read to the end of the field and at the right offset. Its neighbour
        // at 32 must stay 0xFF.
        f.provinceFlags[33] = 0;
        std::strcpy(f.toolPackageUrl, "http://127.0.0.1/tool.zip");
        f.voiceMask50000[99] = 0x0F;
      }
      // Sizes of 16, 17 and 18 bytes tell the images apart, so an entry read at the wrong stride
      // would show up.
      c.programTable->entries.push_back({f, randomBytes(16 + i, 20 + i)});
    }
    kr::package::OpenReport report;
    auto p = kr::test::openBytes(kr::test::buildOrFail(c), &report);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->programEntries->count, 3u) << entrySize;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const ProgramEntry& e = *entryAt(*p, i);
      EXPECT_EQ(e.modelCode, c.programTable->entries[i].fields.modelCode);
      EXPECT_EQ(e.layoutKind, 1u);
      EXPECT_EQ(e.displayType, 3u);
      EXPECT_EQ(e.noVoice, 1u);
      EXPECT_EQ(e.hasRadarMute, entrySize != 0 ? 0 : 1);
      EXPECT_EQ(e.provinceFlags[33], entrySize != 0 ? 0 : 0xFF);
      EXPECT_EQ(e.provinceFlags[32], 0xFF);
      EXPECT_EQ(e.imageSize, 16u + i);
      EXPECT_STREQ(e.toolPackageUrl, entrySize != 0 ? "http://127.0.0.1/tool.zip" : "");
      EXPECT_EQ(e.voiceMask50000[99], entrySize != 0 ? 0x0F : 0xFF);
    }
  }
}

// A plain table has no room for the layout kind, and its entries read back as kind 2. An entry of
// kind 1 would silently change, so the builder refuses it and names the entry in its error.
TEST(ProgramTable, BuilderRefusesFieldsThatTheTableFormCannotCarry) {
  PackageContent c;
  c.programTable = ProgramTableContent{};
  c.programTable->entries.push_back({kr::package::programEntryWith("CDP7", 1), {}});
  const auto built = kr::package::buildPackage(c);
  EXPECT_FALSE(built.ok());
  EXPECT_NE(built.error.find("programTable entry 0"), std::string::npos) << built.error;
}

// Raw program-table bytes in a package, for layouts the builder does not make.
kr::package::PackagePtr withRawSection(PackageSection section, Bytes bytes,
                                       kr::package::OpenReport* report = nullptr, bool enciphered = false) {
  PackageContent c;
  // Left plain by default, so hand-written section bytes reach the file as they are.
  c.enciphered = enciphered;
  c.blobs[section] = {std::move(bytes), true};
  return kr::test::openBytes(kr::test::buildOrFail(c), report);
}

TEST(ProgramTable, ExtendedHeaderWithAWrongSumIsReadAsAPlainTable) {
  PackageContent c;
  c.programTable = ProgramTableContent{true, 0, {}};
  c.programTable->entries.push_back({kr::package::programEntryWith("CDP7", 2), {}});
  Bytes file = kr::test::buildOrFail(c);
  // The table is the first section: its word at 56 is the header's sum; break it and make the
  // first word (the plain count) 1.
  kr::storeLe32(file, 0, 1);
  kr::storeLe32(file, 56, kr::loadLe32(file, 56) + 5);
  auto p = kr::test::openBytes(file);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->programEntries->count, 1u);
  EXPECT_EQ(entryAt(*p, 0)->modelCode, kr::loadLe32(file, 4));  // the magic, read as a model code
}

// A count or entry size that cannot fit drops the whole table, but an image that cannot be reached
// costs just that image. In all three cases the package itself must open.
TEST(ProgramTable, ForgedCountsAndImagesAreCheckedAgainstTheSectionAndTheFile) {
  struct Case {
    const char* what;
    Bytes table;
    SectionOutcome outcome;
    std::uint32_t entries;
  };
  // This many 16-byte entries would need about 64 GiB, against a section of 64 bytes.
  Bytes hugeCount;
  kr::appendLe32(hugeCount, 0xFFFFFFFF);
  hugeCount.resize(64, 0);
  Bytes imagePastFile;
  kr::appendLe32(imagePastFile, 1);
  kr::appendLe32(imagePastFile, kr::package::modelCodeWord("CDP7"));
  // Offset and size add up to 0x800000F0, past the largest signed 32-bit value, so a signed sum
  // would turn negative and seem to lie within the file.
  kr::appendLe32(imagePastFile, 0x7FFFFFF0);  // image offset
  kr::appendLe32(imagePastFile, 0x100);       // image size
  kr::appendLe32(imagePastFile, 0);
  Bytes hugeEntrySize;
  kr::appendLe32(hugeEntrySize, 2);
  kr::appendLe32(hugeEntrySize, 0);
  kr::appendLe32(hugeEntrySize, 0);
  kr::appendLe32(hugeEntrySize, 0);
  kr::appendLe32(hugeEntrySize, 0xFFFFFFFF);  // the entry-size word at 16
  hugeEntrySize.resize(64, 0);
  const Case cases[] = {
      {"count of 2^32-1", hugeCount, SectionOutcome::dropped, 0},
      {"image past the file", imagePastFile, SectionOutcome::read, 1},
      {"entry size of 2^32-1", hugeEntrySize, SectionOutcome::dropped, 0},
  };
  for (const Case& c : cases) {
    kr::package::OpenReport report;
    auto p = withRawSection(S::programTable, c.table, &report);
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(report.sections[static_cast<std::size_t>(S::programTable)].outcome, c.outcome) << c.what;
    ASSERT_EQ(p->programEntries->count, c.entries) << c.what;
    if (c.entries != 0) {
      // A missing image leaves the entry without one, not with a size and a null pointer.
      EXPECT_EQ(entryAt(*p, 0)->image, nullptr);
      EXPECT_EQ(entryAt(*p, 0)->imageSize, 0u);
    }
  }
}

// Three, none and two records: the empty item in the middle shows that the items after it are
// still found at the right place.
kr::package::ProvinceListContent provinces(std::uint32_t recordSize) {
  kr::package::ProvinceListContent list;
  list.dataDate = 1700000000;
  list.recordSize = recordSize;
  list.items.push_back({"\xB1\xB1\xBE\xA9", randomBytes(recordSize * 3, 30)});  // GBK 北京
  list.items.push_back({"shanghai", {}});
  list.items.push_back({"tianjin", randomBytes(recordSize * 2, 31)});
  return list;
}

// The compact items hold 36 and 24 bytes, and 36 is not a whole number of cipher blocks; that form
// takes it even when enciphered. The plain items hold 72 and 48, which is what enciphering them
// one by one requires.
TEST(ProvinceLists, BothFormsComeBackPlainUnderEitherMagic) {
  for (bool enciphered : {false, true}) {
    PackageContent c;
    c.enciphered = enciphered;
    c.provincePacks = provinces(12);
    c.provincePacksPlain = provinces(24);
    auto p = kr::test::openBytes(kr::test::buildOrFail(c));
    ASSERT_NE(p, nullptr);
    for (const auto* pair : {&*c.provincePacks, &*c.provincePacksPlain}) {
      // The address tells which of the two contents is being compared, and so which opened list
      // belongs to it.
      const ProvinceList& got = pair == &*c.provincePacks ? p->provincePacks : p->provincePacksPlain;
      ASSERT_EQ(got.count, 3u);
      EXPECT_EQ(got.dataDate, 1700000000u);
      EXPECT_EQ(got.recordSize, pair->recordSize);
      for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(got.items[i].name, pair->items[i].name.c_str());
        EXPECT_EQ(got.items[i].recordCount, pair->items[i].records.size() / pair->recordSize);
        EXPECT_TRUE(std::ranges::equal(std::span(got.items[i].records, pair->items[i].records.size()),
                                       pair->items[i].records));
      }
      // An item without records has a null pointer, not one to the data of the next item.
      EXPECT_EQ(got.items[1].records, nullptr);
    }
  }
}

// Three records of 20 bytes make 60, which leaves half a block over. The limit comes from the
// cipher, so the same list builds once enciphering is off.
TEST(ProvinceLists, EncipheredPlainItemThatCannotDecipherBackIsRefused) {
  PackageContent c;
  c.enciphered = true;
  c.provincePacksPlain = provinces(20);  // 3 records of 20 bytes: not whole blocks
  const auto built = kr::package::buildPackage(c);
  EXPECT_FALSE(built.ok());
  EXPECT_NE(built.error.find("multiple of 8"), std::string::npos) << built.error;
  c.enciphered = false;
  EXPECT_TRUE(kr::package::buildPackage(c).ok());
}

// A list section: the date, then for the country form the record size, then the item count,
// then `itemBytes` of item headers whose first item claims `firstCount` records.
Bytes listSection(bool country, std::uint32_t items, std::size_t itemBytes, std::uint32_t firstCount) {
  Bytes b;
  kr::appendLe32(b, 5);
  if (country) kr::appendLe32(b, 16);
  kr::appendLe32(b, items);
  const std::size_t headersAt = b.size();
  // The filler is not zero, so names have no terminator and a field that nobody sets would hold a
  // large number.
  b.resize(headersAt + itemBytes, 'n');
  const std::size_t countAt = headersAt + (country ? 200 : 50);
  // Written only if the header bytes reach that far, so a caller may ask for a section too short
  // to hold the count.
  if (b.size() >= countAt + 4) kr::storeLe32(b, countAt, firstCount);
  // Clears the word after the count, which would otherwise hold filler bytes.
  if (country && b.size() >= countAt + 8) kr::storeLe32(b, countAt + 4, 0);
  return b;
}

// Each kind of damage is tried on both list forms. Having no items counts as absent, not as
// damage. The count of 2^28 matters most for countries: 2^28 * 208 is exactly 13 * 2^32, so a
// 32-bit product would be 0 and appear to fit.
TEST(Lists, DamagedHeadersLeaveTheListEmpty) {
  struct Case {
    const char* what;
    std::uint32_t items;
    std::size_t itemBytes;
    std::uint32_t firstCount;
    SectionOutcome outcome;
  } cases[] = {
      {"no items", 0, 0, 0, SectionOutcome::absent},
      {"2^28 item headers", 0x10000000, 300, 0, SectionOutcome::dropped},
      {"2^32-1 records in the first item", 1, 0, 0xFFFFFFFF, SectionOutcome::dropped},
      {"records one byte short", 1, 0, 1, SectionOutcome::dropped},
  };
  for (const Case& c : cases) {
    for (bool country : {false, true}) {
      const PackageSection section = country ? S::countryPacks : S::provincePacks;
      kr::package::OpenReport report;
      // Item headers of the form's own size, and one byte less than one record after them.
      const std::size_t headers = country ? 208 : 54;
      // For provinces this is 54 + 12 - 1 = 65 bytes, for countries 208 + 16 - 1 = 223, so a
      // single claimed record lacks its last byte.
      const std::size_t itemBytes = c.itemBytes != 0 ? c.itemBytes : headers + (country ? 16 : 12) - 1;
      auto p = withRawSection(section, listSection(country, c.items, itemBytes, c.firstCount), &report);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(report.sections[static_cast<std::size_t>(section)].outcome, c.outcome) << c.what << country;
      // Both lists are checked on each pass: the damaged one must hold nothing half read, and the
      // other was never in the package.
      EXPECT_EQ(p->provincePacks.count, 0u) << c.what;
      EXPECT_EQ(p->provincePacks.items, nullptr) << c.what;
      EXPECT_EQ(p->countryPacks.count, 0u) << c.what;
      EXPECT_EQ(p->countryPacks.items, nullptr) << c.what;
    }
  }
  // Three bytes cannot even hold the date, so the header must not be read.
  auto p = withRawSection(S::provincePacks, Bytes{1, 2, 3});
  EXPECT_EQ(p->provincePacks.count, 0u);
}

// With no zero byte in the field, a reader that trusted the name to end would run on into the
// record count. The last of the 50 bytes gives way to the terminator, leaving 49 characters.
TEST(Lists, NamesWithoutTerminatorAreCutToTheirField) {
  Bytes section;
  kr::appendLe32(section, 0);
  kr::appendLe32(section, 1);
  section.resize(8 + 50, 'x');  // a 50-byte name with no zero byte
  kr::appendLe32(section, 0);
  auto p = withRawSection(S::provincePacks, section);
  ASSERT_EQ(p->provincePacks.count, 1u);
  EXPECT_EQ(std::strlen(p->provincePacks.items[0].name), 49u);
}

// The two lists differ in date, record size and number of items, so mixing them up would show.
// Record counts follow from the sizes: 48 / 16 = 3.
TEST(CountryLists, ItemsKeepTheirThreeNamesKindAndRecords) {
  PackageContent c;
  c.countryPacks = kr::package::CountryListContent{1650000000, 16, {}};
  c.countryPacks->items.push_back({"Deutschland", "germany", "Germany (DE)", 2, randomBytes(48, 40)});
  c.countryPacksPlain = kr::package::CountryListContent{1650000001, 20, {}};
  c.countryPacksPlain->items.push_back({"France", "france", "France (FR)", 1, randomBytes(40, 41)});
  // An empty third name and no records are both valid.
  c.countryPacksPlain->items.push_back({"Malta", "malta", "", 1, {}});
  auto p = kr::test::openBytes(kr::test::buildOrFail(c));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->countryPacks.count, 1u);
  EXPECT_STREQ(p->countryPacks.items[0].name1, "Deutschland");
  EXPECT_STREQ(p->countryPacks.items[0].name2, "germany");
  EXPECT_STREQ(p->countryPacks.items[0].name3, "Germany (DE)");
  EXPECT_EQ(p->countryPacks.items[0].kind, 2u);
  EXPECT_EQ(p->countryPacks.items[0].recordCount, 3u);
  EXPECT_TRUE(
      std::ranges::equal(std::span(p->countryPacks.items[0].records, 48), c.countryPacks->items[0].records));
  ASSERT_EQ(p->countryPacksPlain.count, 2u);
  EXPECT_EQ(p->countryPacksPlain.recordSize, 20u);
  EXPECT_EQ(p->countryPacksPlain.dataDate, 1650000001u);
  EXPECT_EQ(p->countryPacksPlain.items[1].recordCount, 0u);
}

// The data sizes of 70 and 33 are not multiples of 8, so the data must come back with its exact
// length and no padding.
TEST(NamedVoices, CurrentFormItemsWithTheirData) {
  PackageContent c;
  c.namedVoices = kr::package::NamedVoicesContent{};
  c.namedVoices->items.push_back({"Mandarin", "\xC6\xD5\xCD\xA8\xBB\xB0", 1, randomBytes(70, 50)});
  c.namedVoices->items.push_back({"Cantonese", "yue", 2, randomBytes(33, 51)});
  auto p = kr::test::openBytes(kr::test::buildOrFail(c));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->namedVoices->count, 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto& v = *static_cast<NamedVoice*>(KR_List_get(p->namedVoices, i));
    EXPECT_STREQ(v.name1, c.namedVoices->items[i].name1.c_str());
    EXPECT_STREQ(v.name2, c.namedVoices->items[i].name2.c_str());
    EXPECT_EQ(v.kind, c.namedVoices->items[i].kind);
    EXPECT_TRUE(std::ranges::equal(std::span(v.data, v.dataSize), c.namedVoices->items[i].data));
  }
}

// The first element selects the older form, which is the voice data alone. The names and the kind
// come from the reader, since the content passed in has empty names and kind 0.
TEST(NamedVoices, SectionWithoutTheMagicIsOneVoiceForEverything) {
  PackageContent c;
  c.namedVoices = kr::package::NamedVoicesContent{true, {{"", "", 0, randomBytes(90, 52)}}};
  auto p = kr::test::openBytes(kr::test::buildOrFail(c));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->namedVoices->count, 1u);
  const auto& v = *static_cast<NamedVoice*>(KR_List_get(p->namedVoices, 0));
  EXPECT_STREQ(v.name1, "All");
  EXPECT_STREQ(v.name2, "\xC8\xAB\xB2\xBF");
  EXPECT_EQ(v.kind, 3);
  EXPECT_TRUE(std::ranges::equal(std::span(v.data, v.dataSize), c.namedVoices->items[0].data));
}

// The two cases differ in what is lost: a count that cannot fit drops the section, while data out
// of reach leaves the voice in the list with a null pointer and size 0.
TEST(NamedVoices, ForgedCountIsDroppedAndDataPastTheFileIsLeftOut) {
  Bytes huge;
  kr::appendLe32(huge, KR_PACKAGE_MAGIC_PLAIN);
  // At 209 bytes an item, this count would need about 3.5 GB; the section has 300 bytes.
  kr::appendLe32(huge, 0x01000000);
  huge.resize(300, 0);
  kr::package::OpenReport report;
  auto p = withRawSection(S::namedVoices, huge, &report);
  EXPECT_EQ(report.sections[static_cast<std::size_t>(S::namedVoices)].outcome, SectionOutcome::dropped);
  EXPECT_EQ(p->namedVoices->count, 0u);

  Bytes pastFile;
  kr::appendLe32(pastFile, KR_PACKAGE_MAGIC_PLAIN);
  kr::appendLe32(pastFile, 1);
  pastFile.resize(8 + 201, 'v');
  // Offset and size add up to 0x100000100, which in 32 bits wraps to 0x100 and could pass for an
  // end inside the file.
  kr::appendLe32(pastFile, 0xFFFFFF00);  // data offset
  kr::appendLe32(pastFile, 0x200);       // data size
  p = withRawSection(S::namedVoices, pastFile);
  ASSERT_EQ(p->namedVoices->count, 1u);
  const auto& v = *static_cast<NamedVoice*>(KR_List_get(p->namedVoices, 0));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.dataSize, 0u);
  // The name field is full of letters, so it is cut to 99 characters to make room for the
  // terminator.
  EXPECT_EQ(std::strlen(v.name1), 99u);
}

// The table is kept or refused as a whole. Besides the bounds there is a limit of 20 blocks: 21
// are refused even though each of them fits.
TEST(ResourceTable, KeptOnlyWhenEveryBlockLiesInside) {
  auto table = [](std::uint32_t count, std::uint32_t lastSize) {
    Bytes b;
    kr::appendLe32(b, KR_PACKAGE_MAGIC_PLAIN);
    kr::appendLe32(b, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Blocks may share bytes: here they all start right after the table, at 8 + 8 * count, where
      // 4 bytes of data follow. A last block of 4 therefore ends exactly at the end of the
      // section, and one of 5 runs a byte past it.
      kr::appendLe32(b, 8 + 8 * count);
      kr::appendLe32(b, i + 1 == count ? lastSize : 1);
    }
    b.resize(8 + 8 * count + 4, 0xAB);
    return b;
  };
  Bytes badMagic = table(1, 1);
  // One flipped bit in the magic is enough for refusal; the rest of this table is valid.
  badMagic[0] ^= 1;
  struct Case {
    const char* what;
    Bytes section;
    bool kept;
  } cases[] = {
      {"20 blocks", table(20, 4), true},
      {"21 blocks", table(21, 1), false},
      {"a block one byte too long", table(2, 5), false},
      {"bad magic", badMagic, false},
      {"no blocks", table(0, 0), true},
  };
  for (const Case& c : cases) {
    auto p = withRawSection(S::resourceTable, c.section);
    ASSERT_NE(p, nullptr);
    // A refused table shows as size 0, while a kept one has the size of the section, the table
    // header included.
    EXPECT_EQ(p->resourceTable.size, c.kept ? c.section.size() : 0u) << c.what;
  }
}

}  // namespace

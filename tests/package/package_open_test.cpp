/*
 * Builds packages in memory, opens them again and compares the record with the content that went
 * in. A PackageContent becomes file bytes, the bytes become an owned record, and an OpenReport
 * tells how single sections fared. The tests vary the magic, the format version or the trailer
 * form, or damage the built bytes before opening them. The last two follow a record through a file
 * on disk and a clear, and look at one that was just created.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"
#include "package_fixture.h"
#include "platform/path.h"

namespace {

using kr::package::BlobContent;
using kr::package::Bytes;
using kr::package::PackageContent;
using kr::package::SectionOutcome;
using kr::test::bytesOf;
using kr::test::randomBytes;
using S = PackageSection;

// Gives the form in which scrambled sections are held in memory. The chain starts afresh from the
// seed on each call, so a section's expected bytes do not depend on the sections before it.
Bytes scrambled(Bytes b) {
  kr::package::WordChain chain(kr::settings::kWordChainSeed);
  chain.scramble(b.data(), b.size());
  return b;
}

// A package with every blob section, each holding its own distinct bytes (multiples of 8 so
// that every one of them may be enciphered).
struct Everything {
  PackageContent content;
  // The bytes of each section as they went in, kept apart from content so that the tests can look
  // up what must come back.
  std::map<PackageSection, Bytes> plain;

  explicit Everything(bool enciphered) {
    content.enciphered = enciphered;
    // Runs from 255 down to 0, so each byte value occurs once and a shifted or shortened copy of
    // the block would show.
    for (std::size_t i = 0; i < 256; ++i) content.clientId[i] = static_cast<std::uint8_t>(255 - i);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
      const auto section = static_cast<PackageSection>(i);
      // The empty record serves only to ask which sections have a blob member. For the others
      // blobMember gives null, and they are left out.
      UpdatePackage probe{};
      if (kr::package::blobMember(probe, section) == nullptr) continue;
      // This section is a blob in the record, but its content is given as separate blocks, set
      // after the loop.
      if (section == S::resourceTable) continue;
      // The length grows with the index, 160 bytes for section 0 and 168 for section 1, so two
      // sections that changed places would differ in size as well as in bytes.
      plain[section] = randomBytes(8 * (20 + i), seed++);
      content.blobs[section] = BlobContent{plain[section]};
    }
    content.resourceBlocks = std::vector<Bytes>{randomBytes(5, 90), randomBytes(7, 91)};
  }
};

TEST(PackageOpen, EveryBlobSectionComesBackAsBuiltWithItsScrambledFlag) {
  for (bool enciphered : {false, true}) {
    Everything e(enciphered);
    kr::package::OpenReport report;
    auto p = kr::test::openBytes(kr::test::buildOrFail(e.content), &report);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->magic, enciphered ? KR_PACKAGE_MAGIC_ENCIPHERED : KR_PACKAGE_MAGIC_PLAIN);
    EXPECT_EQ(std::memcmp(p->clientId, e.content.clientId.data(), 256), 0);
    for (const auto& [section, bytes] : e.plain) {
      const DataBlob& blob = *kr::package::blobMember(*p, section);
      const bool isScrambled = kr::package::isScrambledSection(section);
      // The expectation does not depend on the magic: enciphering is undone on opening, while the
      // scrambling stays on the bytes in memory and is announced by the blob's flag.
      const Bytes want = isScrambled ? scrambled(bytes) : bytes;
      EXPECT_TRUE(std::ranges::equal(bytesOf(blob), want)) << kr::package::sectionName(section);
      EXPECT_EQ(blob.scrambled, isScrambled ? 1u : 0u) << kr::package::sectionName(section);
      EXPECT_EQ(report.sections[static_cast<std::size_t>(section)].outcome, SectionOutcome::read);
    }
    // The last term is the 5 + 7 bytes of the two blocks, which follow each other without padding.
    // The rest is what the table itself takes up.
    EXPECT_EQ(p->resourceTable.size, 8u + 16u + 12u);
  }
}

TEST(PackageOpen, TeaSectionsAreDecipheredOnlyUnderTheEncipheredMagic) {
  // The same stored bytes under both magics: deciphered with 0x12345679, as stored otherwise.
  // The section is 13 bytes: its last block is deciphered zero-padded and cut back to 5 bytes.
  const Bytes stored = randomBytes(13, 3);
  Bytes deciphered = stored;
  kr::package::teaDecipherBufferReference(
      deciphered.data(), kr::package::teaKeyFromText(kr::settings::kSectionKey), deciphered.size());
  for (bool enciphered : {false, true}) {
    PackageContent c;
    c.enciphered = enciphered;
    // The true makes the builder store these bytes as given. Otherwise it would encipher them
    // first and opening would merely restore them, which would hide whether deciphering took
    // place.
    c.blobs[S::radarMute] = {stored, true};
    c.blobs[S::voiceImage] = {stored, true};
    auto p = kr::test::openBytes(kr::test::buildOrFail(c));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::ranges::equal(bytesOf(p->radarMute), enciphered ? deciphered : stored));
    // The voice image is not one of the enciphered sections, so it comes back as stored under both
    // magics.
    EXPECT_TRUE(std::ranges::equal(bytesOf(p->voiceImage), stored));
  }
}

TEST(PackageOpen, AlternateVoicesNeedFormatVersionFive) {
  for (std::uint32_t version : {4u, 5u}) {
    PackageContent c;
    c.formatVersion = version;
    c.blobs[S::voiceImageAlt] = {randomBytes(40, 4)};
    c.blobs[S::voiceImageCAlt] = {randomBytes(40, 5)};
    c.blobs[S::voiceImageC] = {randomBytes(40, 6)};
    auto p = kr::test::openBytes(kr::test::buildOrFail(c));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->formatVersion, version);
    // Version 4 leaves the two alternates empty although the content has bytes for them. The plain
    // voiceImageC below opens under both versions, so the limit concerns the alternates alone.
    EXPECT_EQ(p->voiceImageAlt.size, version >= 5 ? 40u : 0u);
    EXPECT_EQ(p->voiceImageCAlt.size, version >= 5 ? 40u : 0u);
    EXPECT_EQ(p->voiceImageC.size, 40u);
  }
}

TEST(PackageOpen, OldFormReadsOnlyItsFiveSections) {
  PackageContent c;
  c.form = TrailerForm::old304;
  c.blobs[S::bootImage] = {randomBytes(256, 7)};
  c.blobs[S::voiceImage] = {randomBytes(256, 8)};
  const Bytes file = kr::test::buildOrFail(c);
  ASSERT_GE(file.size(), KR_TRAILER_SIZE);  // long enough for the current form to be tried
  auto p = kr::test::openBytes(file);
  ASSERT_NE(p, nullptr);
  // For the old form the record reports version 1 and magic 0.
  EXPECT_EQ(p->formatVersion, 1u);
  EXPECT_EQ(p->magic, 0u);
  EXPECT_EQ(p->bootImage.size, 256u);
  EXPECT_EQ(p->bootImage.scrambled, 1u);
  EXPECT_EQ(p->voiceImage.size, 256u);
}

TEST(PackageOpen, SectionPastTheEndOfTheFileLeavesOnlyThatMemberEmpty) {
  PackageContent c;
  c.blobs[S::voiceImage] = {randomBytes(64, 9)};
  c.blobs[S::toolCopyHid] = {randomBytes(64, 10)};
  Bytes file = kr::test::buildOrFail(c);
  // Rewrite the trailer so that the tool copy ends one byte past the end of the file, and the
  // display data starts far past it; everything else stays.
  kr::package::MemorySource src(file);
  auto decoded = kr::package::readTrailer(src);
  ASSERT_TRUE(decoded);
  PackageTrailer t = decoded->trailer;
  SectionPair& tool = t.sections[static_cast<std::size_t>(S::toolCopyHid)];
  // The added 1 puts the end one byte too far: in a file of 1000 bytes with offset 400 the size
  // becomes 601 and the section ends at 1001.
  tool.size = static_cast<std::uint32_t>(file.size()) - tool.offset + 1;
  // Offset plus size is 0x1000000F0, which wraps to 0xF0 in 32 bits. A range check done in 32 bits
  // would take this section for one near the start of the file.
  t.sections[static_cast<std::size_t>(S::displayData2)] = {0xFFFFFFF0u, 0x100};
  const Bytes tail = kr::package::encodeTrailer(t, TrailerForm::current520);
  // The new trailer replaces the last KR_TRAILER_SIZE bytes, so the file keeps its length and the
  // offsets of the other sections still hold.
  std::copy(tail.begin(), tail.end(), file.end() - KR_TRAILER_SIZE);
  kr::package::OpenReport report;
  auto p = kr::test::openBytes(file, &report);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->voiceImage.size, 64u);
  EXPECT_EQ(p->toolCopyHid.size, 0u);
  EXPECT_EQ(p->toolCopyHid.data, nullptr);
  EXPECT_EQ(p->displayData2.size, 0u);
  EXPECT_EQ(report.sections[static_cast<std::size_t>(S::toolCopyHid)].outcome, SectionOutcome::dropped);
}

TEST(PackageOpen, NoValidTrailerGivesNoPackage) {
  Bytes file = kr::test::buildOrFail(PackageContent{});
  // One changed bit in the last byte, which belongs to the trailer, must be enough for the package
  // to be refused.
  file.back() ^= 0x40;
  EXPECT_EQ(kr::test::openBytes(file), nullptr);
  // With a length of 100 the opener gets only the start of the file and cannot reach the trailer
  // at its end.
  EXPECT_EQ(KR_Package_openMemory(file.data(), 100), nullptr);
  EXPECT_EQ(KR_Package_openMemory(nullptr, 0), nullptr);
  EXPECT_EQ(KR_Package_open(u"/nonexistent/dir/x.dkr"), nullptr);
}

TEST(PackageOpen, OpensFromAFileAndClearLeavesAnEmptyUsableRecord) {
  Everything e(true);
  const Bytes file = kr::test::buildOrFail(e.content);
  const std::string path = std::string(KR_BINARY_DIR) + "/package_open_test.dkr";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
  std::fclose(f);
  // The converted path is a temporary that lives until the end of this statement, which is long
  // enough for the call to use its characters.
  kr::package::PackagePtr p(KR_Package_open(kr::platform::fromNativePath(path).c_str()));
  // The file is removed before the check, so a failed open leaves nothing behind in the build
  // directory.
  std::remove(path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::ranges::equal(bytesOf(p->radarMute), e.plain[S::radarMute]));

  EXPECT_EQ(KR_Package_clear(p.get()), 1);
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    if (const DataBlob* b = kr::package::blobMember(*p, static_cast<PackageSection>(i))) {
      EXPECT_EQ(b->size, 0u);
      EXPECT_EQ(b->data, nullptr);
    }
  }
  // Clearing sets the client block to zeros, unlike a new record, which has 0xFF in each of these
  // bytes.
  for (std::uint8_t c : p->clientId) ASSERT_EQ(c, 0);
  // The list itself survives the clear and only its entries go, so the record can be filled again
  // without creating it anew.
  ASSERT_NE(p->programEntries, nullptr);
  EXPECT_EQ(p->programEntries->count, 0u);
  // Freeing null must be accepted and do nothing.
  KR_Package_free(nullptr);
}

TEST(PackageOpen, NewRecordIsEmptyWithAllOnesClientBlock) {
  kr::package::PackagePtr p(KR_Package_new());
  ASSERT_NE(p, nullptr);
  for (std::uint8_t c : p->clientId) ASSERT_EQ(c, 0xFF);
  EXPECT_EQ(p->programEntries->growStep, 16u);
  EXPECT_EQ(p->namedVoices->growStep, 16u);
  EXPECT_EQ(p->namedVoices->elementSize, 0);
  EXPECT_EQ(p->bootImage.data, nullptr);
}

}  // namespace

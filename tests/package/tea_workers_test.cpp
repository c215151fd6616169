// Deciphering on worker threads must give teaDecipherBuffer's bytes exactly, whatever the
// number of workers and wherever a range or a piece ends; and an open with workers must give
// the package that an open on one thread gives.
#include "package/tea_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"
#include "package_fixture.h"

namespace {

using kr::package::Bytes;
using kr::package::TeaWorkers;
using kr::test::randomBytes;
using S = PackageSection;

constexpr std::size_t kPiece = TeaWorkers::kPieceBytes;

kr::package::TeaKey sectionKey() {
  return kr::package::teaKeyFromText(kr::settings::kSectionKey);
}

Bytes decipheredOneByOne(Bytes bytes) {
  kr::package::teaDecipherBufferReference(bytes.data(), sectionKey(), bytes.size());
  return bytes;
}

TEST(TeaWorkers, GiveTheOneBlockBytesForEverySizeAroundBlocksAndPieces) {
  const std::size_t sizes[] = {
      0,      1,          7,          8,          9,          kPiece - 8,     kPiece - 1,
      kPiece, kPiece + 1, kPiece + 7, kPiece + 8, 2 * kPiece, 3 * kPiece + 5, 5 * kPiece - 3};
  for (unsigned workers : {0u, 1u, 2u, 3u, 8u}) {
    TeaWorkers crew(sectionKey(), workers);
    for (std::size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << workers << " workers, " << size << " bytes");
      Bytes bytes = randomBytes(size, static_cast<std::uint32_t>(size) + workers);
      const Bytes expected = decipheredOneByOne(bytes);
      crew.decipher(bytes.data(), bytes.size());
      crew.wait();
      EXPECT_TRUE(bytes == expected);
    }
  }
}

// Many ranges in flight at once, each ending in its own partial block, with one wait for all.
TEST(TeaWorkers, ManyRangesBeforeOneWait) {
  std::vector<Bytes> buffers;
  std::vector<Bytes> expected;
  for (std::uint32_t i = 0; i < 24; ++i) {
    buffers.push_back(randomBytes(kPiece / 5 * i + i, 500 + i));
    expected.push_back(decipheredOneByOne(buffers.back()));
  }
  TeaWorkers crew(sectionKey(), 3);
  for (Bytes& b : buffers) crew.decipher(b.data(), b.size());
  crew.wait();
  for (std::size_t i = 0; i < buffers.size(); ++i) EXPECT_TRUE(buffers[i] == expected[i]) << "range " << i;
}

// Enciphered sections of several read pieces, and both province lists (the plain one with its
// items enciphered once more).
kr::package::PackageContent largeEncipheredContent() {
  kr::package::PackageContent c;
  c.enciphered = true;
  c.blobs[S::cameraDataPlain] = {randomBytes(3 * 1024 * 1024 + 24, 1)};
  c.blobs[S::cameraDataReady] = {randomBytes(kPiece * 4 + 8, 2)};
  c.blobs[S::radarMute] = {randomBytes(kPiece - 8, 3)};
  c.blobs[S::voiceImage] = {randomBytes(2 * 1024 * 1024, 4)};
  kr::package::ProvinceListContent compact;
  kr::package::ProvinceListContent plain;
  plain.recordSize = 24;
  for (std::uint32_t i = 0; i < 34; ++i) {
    const std::string name = "p" + std::to_string(i);
    compact.items.push_back({name, randomBytes(12 * (900 + 37 * i), 10 + i)});
    plain.items.push_back({name, randomBytes(24 * (700 + 53 * i), 60 + i)});
  }
  c.provincePacks = compact;
  c.provincePacksPlain = plain;
  return c;
}

void expectSameList(const ProvinceList& a, const ProvinceList& b) {
  ASSERT_EQ(a.count, b.count);
  ASSERT_EQ(a.recordSize, b.recordSize);
  for (std::uint32_t i = 0; i < a.count; ++i) {
    ASSERT_EQ(a.items[i].recordCount, b.items[i].recordCount) << i;
    EXPECT_EQ(0, std::memcmp(a.items[i].records, b.items[i].records,
                             std::size_t{a.items[i].recordCount} * a.recordSize))
        << "item " << i;
  }
}

TEST(TeaWorkers, AnOpenWithWorkersGivesTheOpenOnOneThread) {
  const kr::package::PackageContent content = largeEncipheredContent();
  const Bytes file = kr::test::buildOrFail(content);
  kr::package::MemorySource oneSource(file);
  const kr::package::PackagePtr one(kr::package::openPackage(oneSource, nullptr, 0));
  ASSERT_NE(one, nullptr);
  for (unsigned workers : {1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    kr::package::MemorySource source(file);
    const kr::package::PackagePtr many(kr::package::openPackage(source, nullptr, workers));
    ASSERT_NE(many, nullptr);
    for (S section : {S::cameraDataPlain, S::cameraDataReady, S::radarMute, S::voiceImage}) {
      const DataBlob& blob = *kr::package::blobMember(*many, section);
      EXPECT_TRUE(std::ranges::equal(kr::test::bytesOf(blob),
                                     kr::test::bytesOf(*kr::package::blobMember(*one, section))))
          << kr::package::sectionName(section);
      // The scrambled sections stay scrambled; the others are the bytes built.
      if (!kr::package::isScrambledSection(section)) {
        EXPECT_TRUE(std::ranges::equal(kr::test::bytesOf(blob), content.blobs.at(section).bytes))
            << kr::package::sectionName(section);
      }
    }
    expectSameList(many->provincePacks, one->provincePacks);
    expectSameList(many->provincePacksPlain, one->provincePacksPlain);
    const ProvinceList& plain = many->provincePacksPlain;
    ASSERT_EQ(plain.count, 34u);
    for (std::uint32_t i = 0; i < plain.count; ++i) {
      const Bytes& records = content.provincePacksPlain->items[i].records;
      EXPECT_EQ(0, std::memcmp(plain.items[i].records, records.data(), records.size())) << i;
    }
  }
}

// A package whose TEA sections end inside a block, which only a file made by other means holds:
// a plain package given the enciphered magic. Its sections decipher to other bytes, but to the
// same ones whether workers do it or not.
TEST(TeaWorkers, SectionsEndingInsideABlockDecipherAsOnOneThread) {
  kr::package::PackageContent c;
  c.blobs[S::cameraDataPlain] = {randomBytes(3 * 1024 * 1024 + 13, 21)};
  c.blobs[S::cameraDataCompact] = {randomBytes(kPiece + 1, 22)};
  c.blobs[S::radarMute] = {randomBytes(kPiece * 4 - 3, 23)};
  Bytes file = kr::test::buildOrFail(c);
  kr::package::MemorySource probe(file);
  const auto decoded = kr::package::readTrailer(probe);
  ASSERT_TRUE(decoded);
  PackageTrailer trailer = decoded->trailer;
  trailer.magic = KR_PACKAGE_MAGIC_ENCIPHERED;
  const Bytes tail = kr::package::encodeTrailer(trailer, decoded->form);
  std::copy(tail.begin(), tail.end(), file.end() - static_cast<std::ptrdiff_t>(tail.size()));
  kr::package::MemorySource oneSource(file);
  const kr::package::PackagePtr one(kr::package::openPackage(oneSource, nullptr, 0));
  kr::package::MemorySource manySource(file);
  const kr::package::PackagePtr many(kr::package::openPackage(manySource, nullptr, 3));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(many, nullptr);
  ASSERT_EQ(one->magic, KR_PACKAGE_MAGIC_ENCIPHERED);
  for (S section : {S::cameraDataPlain, S::cameraDataCompact, S::radarMute}) {
    const DataBlob& a = *kr::package::blobMember(*one, section);
    const DataBlob& b = *kr::package::blobMember(*many, section);
    ASSERT_EQ(a.size, c.blobs.at(section).bytes.size());
    EXPECT_FALSE(std::ranges::equal(kr::test::bytesOf(a), c.blobs.at(section).bytes));
    EXPECT_TRUE(std::ranges::equal(kr::test::bytesOf(a), kr::test::bytesOf(b)))
        << kr::package::sectionName(section);
  }
}

// A file that stops giving bytes part way through a large enciphered section: that section is
// dropped (its block freed only once no worker holds a piece of it), the others are read.
class FailingSource final : public kr::package::ByteSource {
 public:
  FailingSource(std::span<const std::uint8_t> bytes, std::uint64_t failFrom)
      : inner_(bytes), failFrom_(failFrom) {}
  std::uint64_t size() const override { return inner_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    const bool crosses = offset < failFrom_ + 1 && offset + out.size() > failFrom_;
    return !crosses && inner_.readAt(offset, out);
  }

 private:
  kr::package::MemorySource inner_;
  std::uint64_t failFrom_;
};

TEST(TeaWorkers, AShortReadInsideAnEncipheredSectionDropsOnlyThatSection) {
  const kr::package::PackageContent content = largeEncipheredContent();
  const Bytes file = kr::test::buildOrFail(content);
  kr::package::MemorySource probe(file);
  const auto decoded = kr::package::readTrailer(probe);
  ASSERT_TRUE(decoded);
  const SectionPair plainCamera = decoded->trailer.sections[static_cast<std::size_t>(S::cameraDataPlain)];
  FailingSource source(file, std::uint64_t{plainCamera.offset} + plainCamera.size - 100);
  kr::package::OpenReport report;
  const kr::package::PackagePtr p(kr::package::openPackage(source, &report, 3));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cameraDataPlain.data, nullptr);
  EXPECT_EQ(report.sections[static_cast<std::size_t>(S::cameraDataPlain)].outcome,
            kr::package::SectionOutcome::dropped);
  EXPECT_TRUE(std::ranges::equal(kr::test::bytesOf(p->radarMute), content.blobs.at(S::radarMute).bytes));
  EXPECT_EQ(p->provincePacksPlain.count, 34u);
}

}  // namespace

/*
 * Exercises voice tables from bytes to package: building and writing them, reading them back,
 * filtering prompts by a program entry's masks, and choosing a table from a package. A table is a
 * 16-byte header, then 10-byte entries of id, size and offset, then the prompt data the offsets
 * point to. Expected results mostly come from buildTableBytes, whose own layout is pinned word by
 * word in the first test. The choosing tests share a fixture and also check ownership: an
 * unfiltered result points into the package, a filtered one is a new buffer that must be released.
 */
#include "package/voice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory.h"
#include "foundation/sort.h"
#include "foundation/stream.h"
#include "package/camera_bytes.h"
#include "package/data_date.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kr::voice::PromptBytes;

using kr::StreamPtr;
using kr::voice::VoiceTablePtr;

// Entries are 10 bytes long, so their words often fall on unaligned addresses, such as 18; loading
// by bytes avoids a misaligned access.
std::uint32_t word(const Bytes& b, std::size_t at) {
  return kr::camera::loadLe32(b.data() + at);
}
std::uint16_t half(const Bytes& b, std::size_t at) {
  return kr::camera::loadLe16(b.data() + at);
}

Bytes bytesOf(std::size_t n, std::uint8_t tag) {
  return Bytes(n, tag);
}

// The table is returned even when reading fails, so callers can inspect what a failed read leaves
// behind. The stream closes on return, so prompt data has to be held by the table itself.
VoiceTablePtr read(Bytes& bytes, int* rc = nullptr) {
  VoiceTablePtr table(KR_Voice_newTable());
  StreamPtr in(KR_Stream_openMemory(bytes.data(), bytes.size(), 0));
  const int result = KR_Voice_readTable(table.get(), in.get());
  if (rc != nullptr) *rc = result;
  return table;
}

// The reference points into the table's list and is valid only while the table lives.
const VoicePrompt& prompt(const VoiceTable& t, std::uint32_t i) {
  return *static_cast<const VoicePrompt*>(KR_List_get(t.prompts, i));
}

// A hand-made table whose entries and data lie wherever the test puts them.
Bytes rawTable(std::uint32_t count, const std::vector<std::array<std::uint32_t, 3>>& entries,
               std::size_t total) {
  // Bytes that no entry or test sets keep the filler 0xEE, so total must cover at least 16 plus 10
  // for each entry. The count is written as given and need not agree with the entries, which lets
  // a test claim more than exist.
  Bytes b(total, 0xEE);
  kr::camera::storeLe32(b.data(), 1234);
  kr::camera::storeLe32(b.data() + 4, 2);
  kr::camera::storeLe32(b.data() + 8, 0xABCD);
  kr::camera::storeLe32(b.data() + 12, count);
  std::size_t at = 16;
  for (const auto& e : entries) {
    kr::camera::storeLe16(b.data() + at, static_cast<std::uint16_t>(e[0]));
    kr::camera::storeLe32(b.data() + at + 2, e[1]);
    kr::camera::storeLe32(b.data() + at + 6, e[2]);
    at += 10;
  }
  return b;
}

ProgramEntry defaultEntry() {
  ProgramEntry entry;
  KR_ProgramEntry_setDefaults(&entry);
  return entry;
}

// Data starts after the header and three entries, 16 + 30 = 46, and each offset adds the size
// before it: 46 + 6 = 52, 52 + 4 = 56. Id 40000 exceeds the signed 16-bit range, so a signed
// comparison would wrongly place it first.
TEST(VoiceWrite, PromptsComeOutInIdOrderWithRunningOffsets) {
  const Bytes table =
      kr::voice::buildTableBytes(99, 3, 7, {{5, bytesOf(4, 5)}, {3, bytesOf(6, 3)}, {40000, bytesOf(2, 4)}});
  ASSERT_EQ(table.size(), 16u + 30u + 12u);
  EXPECT_EQ(word(table, 0), 99u);
  EXPECT_EQ(word(table, 4), 3u);
  EXPECT_EQ(word(table, 8), 7u);
  EXPECT_EQ(word(table, 12), 3u);
  const std::uint16_t ids[] = {3, 5, 40000};
  const std::uint32_t sizes[] = {6, 4, 2};
  const std::uint32_t offsets[] = {46, 52, 56};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(half(table, 16 + 10 * i), ids[i]);
    EXPECT_EQ(word(table, 18 + 10 * i), sizes[i]);
    EXPECT_EQ(word(table, 22 + 10 * i), offsets[i]);
  }
  EXPECT_EQ(table[46], 3);
  EXPECT_EQ(table[52], 5);
  EXPECT_EQ(table[57], 4);
}

// Forty prompts share four ids, and each data byte is the prompt's input position, so the output
// reveals how ties were ordered. The expected order is obtained by running KR_Sort on the same ids
// rather than by assuming a stable sort.
TEST(VoiceWrite, EqualIdsEndInTheOrderOfKrSort) {
  std::vector<PromptBytes> prompts;
  for (int i = 0; i < 40; ++i)
    prompts.push_back({static_cast<std::uint16_t>(i % 4), bytesOf(1, static_cast<std::uint8_t>(i))});
  std::vector<const PromptBytes*> order;
  // The pointers refer into prompts, which must not grow from here on.
  for (const PromptBytes& p : prompts) order.push_back(&p);
  KR_Sort(
      order.data(), order.size(), sizeof(void*),
      [](void*, const void* a, const void* b) {
        // The sort hands over addresses of array elements, and the elements are themselves
        // pointers, so each is copied out before its id is read.
        const PromptBytes* pa;
        const PromptBytes* pb;
        std::memcpy(&pa, a, sizeof pa);
        std::memcpy(&pb, b, sizeof pb);
        return static_cast<int>(pa->id) - static_cast<int>(pb->id);
      },
      nullptr);
  const Bytes table = kr::voice::buildTableBytes(1, 0, 0, prompts);
  // Every prompt is one byte long, so prompt i of the output lies at 16 + 400 + i.
  const std::size_t data = 16 + 10 * prompts.size();
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(table[data + i], order[i]->data[0]) << i;
}

TEST(VoiceWrite, FormatMustFitTheTables) {
  struct Case {
    std::int32_t own;
    std::int32_t requested;
    int rc;
  };
  // A request of -1 keeps the table's own format. Format 0 goes only with 0, while a request for 2
  // accepts tables of format 1 or 2 but not 3.
  const Case cases[] = {{0, -1, 0}, {0, 0, 0}, {1, 0, -1}, {0, 1, -1}, {1, 2, 0}, {2, 2, 0}, {3, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " as " << c.requested);
    Bytes bytes = kr::voice::buildTableBytes(5, c.own, 0, {{1, bytesOf(1, 1)}});
    VoiceTablePtr table = read(bytes);
    StreamPtr out(KR_Stream_openMemory(nullptr, 0, 1));
    EXPECT_EQ(KR_Voice_writeTable(out.get(), 0, c.requested, table.get()), c.rc);
    if (c.rc == 0) {
      // The first eight bytes are the date and format words. They are copied while the stream is
      // open, as the buffer belongs to it.
      const Bytes written(KR_Stream_memoryBuffer(out.get()), KR_Stream_memoryBuffer(out.get()) + 4 + 4);
      EXPECT_EQ(word(written, 4), static_cast<std::uint32_t>(c.requested == -1 ? c.own : c.requested));
    }
  }
}

// The date argument is 0 in both writes, so the date comes from the table (777) and, once that is
// 0 too, from the local clock.
TEST(VoiceWrite, DateZeroTakesTheTablesDateThenTheClock) {
  Bytes bytes = kr::voice::buildTableBytes(777, 0, 0, {});
  VoiceTablePtr table = read(bytes);
  StreamPtr out(KR_Stream_openMemory(nullptr, 0, 1));
  ASSERT_EQ(KR_Voice_writeTable(out.get(), 0, -1, table.get()), 0);
  EXPECT_EQ(kr::camera::loadLe32(KR_Stream_memoryBuffer(out.get())), 777u);

  table->date = 0;
  // The clock may tick during the write, so the stamp is held between a reading before and one
  // after instead of being compared with a single value.
  const std::uint32_t before = kr::camera::localNowSeconds();
  StreamPtr again(KR_Stream_openMemory(nullptr, 0, 1));
  ASSERT_EQ(KR_Voice_writeTable(again.get(), 0, -1, table.get()), 0);
  const std::uint32_t stamped = kr::camera::loadLe32(KR_Stream_memoryBuffer(again.get()));
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, kr::camera::localNowSeconds());
}

TEST(VoiceRead, DataIsReadAtEachPromptsOwnOffset) {
  // The entries end at 36, and the second prompt's data lies before the first's. A reader that
  // took the data in sequence would give 0x91 to prompt 7.
  Bytes bytes = rawTable(2, {{7, 3, 40}, {9, 2, 36}}, 48);
  bytes[36] = 0x91;
  bytes[40] = 0x71;
  int rc = 1;
  VoiceTablePtr table = read(bytes, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(table->date, 1234u);
  EXPECT_EQ(table->format, 2);
  EXPECT_EQ(table->word8, 0xABCDu);
  ASSERT_EQ(table->prompts->count, 2u);
  EXPECT_EQ(prompt(*table, 0).id, 7);
  EXPECT_EQ(prompt(*table, 0).data[0], 0x71);
  EXPECT_EQ(prompt(*table, 1).data[0], 0x91);
}

TEST(VoiceRead, CountsAndSizesPastTheEndGiveOnlyTheBytesThatExist) {
  // Count far beyond the entries, a size past the end, an offset past the end, a forged size.
  Bytes bytes = rawTable(0x7FFFFFFF, {{1, 100, 56}, {2, 5, 9999}, {3, 0xFFFFFFF0u, 50}}, 60);
  int rc = 1;
  VoiceTablePtr table = read(bytes, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(table->prompts->count, 4u);  // three entries and the data bytes read as a fourth
  // Prompt 1 asks for 100 bytes at 56 in a file of 60, so 4 remain.
  EXPECT_EQ(prompt(*table, 0).size, 4u);
  EXPECT_EQ(prompt(*table, 1).size, 0u);
  EXPECT_EQ(prompt(*table, 1).data, nullptr);
  // In 32 bits, 0xFFFFFFF0 + 50 wraps to 34 and would look in range; measured against the end, 60
  // - 50 leaves 10 bytes.
  EXPECT_EQ(prompt(*table, 2).size, 10u);
}

TEST(VoiceRead, StreamAndHeaderFailures) {
  VoiceTablePtr table(KR_Voice_newTable());
  EXPECT_EQ(KR_Voice_readTable(table.get(), nullptr), -1);
  // Nine bytes hold the date and format words in full but not the third word. The format still
  // stays at -1, so a short header is refused as a whole.
  Bytes shortHeader = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int rc = 0;
  table = read(shortHeader, &rc);
  EXPECT_EQ(rc, -5);
  EXPECT_EQ(table->format, -1);
  EXPECT_EQ(table->prompts->count, 0u);
}

TEST(VoiceFilter, RemovesOnlyDisallowedPrompts) {
  ProgramEntry entry = defaultEntry();
  // Bit 3 of the first mask byte stands for id 3; clearing it bars that prompt alone.
  entry.typeMask[0] = static_cast<std::uint8_t>(entry.typeMask[0] & ~(1u << 3));
  const Bytes table =
      kr::voice::buildTableBytes(5, 1, 0, {{3, bytesOf(3, 3)}, {200, bytesOf(2, 2)}, {4, bytesOf(1, 4)}});
  std::uint32_t size = 0;
  std::uint8_t* filtered =
      KR_Voice_filterTable(table.data(), static_cast<std::uint32_t>(table.size()), &entry, &size);
  ASSERT_NE(filtered, nullptr);
  const Bytes out(filtered, filtered + size);
  KR_Mem_free(filtered);
  // The filtered table equals one built from the remaining prompts, so the count and offsets are
  // recomputed while date, format and third word are kept.
  EXPECT_EQ(out, kr::voice::buildTableBytes(5, 1, 0, {{4, bytesOf(1, 4)}, {200, bytesOf(2, 2)}}));
  EXPECT_EQ(KR_Voice_filterTable(table.data(), 0, &entry, &size), nullptr);
  // Seven bytes cannot hold the 16-byte header, so there is no table to filter, just as with size
  // 0.
  EXPECT_EQ(KR_Voice_filterTable(table.data(), 7, &entry, &size), nullptr);
}

// Gives each test a package with a main and an alternate table and three named voices. Prompt 3
// occurs in all of them and closed_ bars exactly that id, so filtering changes every table, while
// open_ leaves them whole.
class VoiceChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    package_.reset(KR_Package_new());
    main_ = kr::voice::buildTableBytes(1, 0, 0, {{3, bytesOf(2, 1)}, {9, bytesOf(2, 1)}});
    alt_ = kr::voice::buildTableBytes(2, 0, 0, {{3, bytesOf(2, 2)}});
    setBlob(package_->voiceTable, main_);
    setBlob(package_->voiceTableAlt, alt_);
    addNamed("Mandarin", "\xC6\xD5\xCD\xA8\xBB\xB0", 1, 0x11);
    addNamed("Cantonese", "Yue", 1, 0x12);
    addNamed("English", "EN", 2, 0x13);
    closed_.typeMask[0] = static_cast<std::uint8_t>(closed_.typeMask[0] & ~(1u << 3));
  }

  static void setBlob(DataBlob& blob, const Bytes& bytes) {
    // Blob memory comes from KR_Mem_alloc because it is released with KR_Mem_free, as one of the
    // tests does itself.
    blob.data = static_cast<std::uint8_t*>(KR_Mem_alloc(bytes.size()));
    std::memcpy(blob.data, bytes.data(), bytes.size());
    blob.size = static_cast<std::uint32_t>(bytes.size());
  }

  void addNamed(const char* name1, const char* name2, std::uint8_t kind, std::uint8_t tag) {
    auto* voice = static_cast<NamedVoice*>(KR_Mem_alloc(sizeof(NamedVoice)));
    // Clearing the record first leaves any field not set below at zero, and both names must fit
    // their arrays with the terminator.
    std::memset(voice, 0, sizeof *voice);
    std::strcpy(voice->name1, name1);
    std::strcpy(voice->name2, name2);
    voice->kind = kind;
    // The tag serves as the date, so it lands in the table's first byte and identifies the voice.
    // Prompt 500 is there to survive the filter that removes prompt 3.
    const Bytes table = kr::voice::buildTableBytes(tag, 0, 0, {{3, bytesOf(1, tag)}, {500, bytesOf(1, tag)}});
    voice->data = static_cast<std::uint8_t*>(KR_Mem_alloc(table.size()));
    std::memcpy(voice->data, table.data(), table.size());
    voice->dataSize = static_cast<std::uint32_t>(table.size());
    KR_List_push(package_->namedVoices, voice);
  }

  kr::package::PackagePtr package_;
  Bytes main_, alt_;
  ProgramEntry open_ = defaultEntry();
  ProgramEntry closed_ = defaultEntry();
};

TEST_F(VoiceChoice, OpenMasksHandBackThePackagesOwnSection) {
  BuiltData result{};
  ASSERT_EQ(KR_Voice_chooseTable(package_.get(), 0, &open_, &result), 1);
  // Comparing addresses rather than contents proves that nothing was copied. With built at 0 the
  // result only borrows the section, so it can be overwritten by the next call without a release.
  EXPECT_EQ(result.data, package_->voiceTable.data);
  EXPECT_EQ(result.built, 0u);
  ASSERT_EQ(KR_Voice_chooseTable(package_.get(), 1, &open_, &result), 1);
  EXPECT_EQ(result.data, package_->voiceTableAlt.data);
  KR_BuiltData_release(&result);

  ASSERT_EQ(KR_Voice_chooseTable(package_.get(), 0, &closed_, &result), 1);
  EXPECT_EQ(result.built, 1u);
  EXPECT_EQ(result.scrambled, 0u);
  // The bytes are copied out first, since a built buffer is gone after the release.
  const Bytes filtered(result.data, result.data + result.size);
  KR_BuiltData_release(&result);
  EXPECT_EQ(filtered, kr::voice::buildTableBytes(1, 0, 0, {{9, bytesOf(2, 1)}}));
}

TEST_F(VoiceChoice, EmptySectionGivesNothing) {
  KR_Mem_free(package_->voiceTableAlt.data);
  // Resetting the blob drops the freed pointer, so the package cannot use or free it again.
  package_->voiceTableAlt = DataBlob{};
  BuiltData result{};
  EXPECT_EQ(KR_Voice_chooseTable(package_.get(), 1, &closed_, &result), 0);
  EXPECT_EQ(KR_Voice_chooseTable(package_.get(), 1, &open_, &result), 0);
  EXPECT_EQ(result.data, nullptr);
}

// For kind 2 the name is ignored and may be null. Kind 1 needs a name that matches either of the
// voice's two names, with ASCII case ignored: "yue" finds "Yue". Kind 3 has no voices, so even a
// known name finds nothing.
TEST_F(VoiceChoice, NamedVoicesPickByKindThenName) {
  struct Case {
    std::uint8_t kind;
    const char* name;
    int tag;  // 0: nothing
  };
  const Case cases[] = {
      {2, "whatever", 0x13}, {2, nullptr, 0x13},    {1, "German", 0},
      {1, "yue", 0x12},      {1, "MANDARIN", 0x11}, {1, "\xC6\xD5\xCD\xA8\xBB\xB0", 0x11},
      {3, "English", 0},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so the trace substitutes a text for it.
    SCOPED_TRACE(testing::Message() << int{c.kind} << " " << (c.name ? c.name : "(null)"));
    BuiltData result{};
    EXPECT_EQ(KR_Voice_chooseNamed(package_.get(), c.kind, c.name, &open_, &result), c.tag != 0 ? 1 : 0);
    if (c.tag != 0) {
      ASSERT_NE(result.data, nullptr);
      EXPECT_EQ(result.built, 0u);
      EXPECT_EQ(result.data[0], c.tag);  // the table's date word carries the tag
    }
  }
  BuiltData filtered{};
  ASSERT_EQ(KR_Voice_chooseNamed(package_.get(), 1, "yue", &closed_, &filtered), 1);
  EXPECT_EQ(filtered.built, 1u);
  const Bytes bytes(filtered.data, filtered.data + filtered.size);
  KR_BuiltData_release(&filtered);
  // Only prompt 500 is left of the voice tagged 0x12, and its table keeps that date.
  EXPECT_EQ(bytes, kr::voice::buildTableBytes(0x12, 0, 0, {{500, bytesOf(1, 0x12)}}));
}

}  // namespace

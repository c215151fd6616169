/*
 * Turns a PackageContent into the bytes of a package file: the sections one after another, then a
 * trailer that says where each one lies. buildPackage first has sectionBytes encode every section
 * in memory, each by the function for its kind, then lets checkForm hold the encoded sizes against
 * the chosen trailer form, and only then lays out the file. Content that the format cannot hold is
 * refused, not cut: the helpers throw a Refusal, which ends the build with a message and no bytes.
 */
#include "package/authoring/builder.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"
#include "package/reader.h"
#include "package/sections.h"

namespace kr::package {
namespace {

using S = PackageSection;

// Failures carry their message up to buildPackage, which is the only place that reports them.
struct Refusal {
  std::string message;
};

std::string named(PackageSection section) {
  return std::string(sectionName(section));
}

// The field is filled up with zeros and keeps at least one as terminator, so a 50-byte field takes
// names of up to 49 bytes.
void appendName(Bytes& out, const std::string& name, std::size_t field, const std::string& what) {
  if (name.size() >= field) {
    throw Refusal{what + ": name \"" + name + "\" has " + std::to_string(name.size()) + " bytes, at most " +
                  std::to_string(field - 1) + " fit"};
  }
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), field - name.size(), 0);
}

std::uint32_t countOf(std::size_t n, const std::string& what) {
  if (n > UINT32_MAX) throw Refusal{what + ": too many items"};
  return static_cast<std::uint32_t>(n);
}

// The count stored beside an item stands in for its byte length, so a partial record could not be
// expressed. 96 bytes of 32-byte records give 3; 100 bytes are refused. A record size of 0 is
// accepted when there are no records.
std::uint32_t recordsIn(const Bytes& records, std::uint32_t recordSize, const std::string& what) {
  if (recordSize == 0) {
    if (!records.empty()) throw Refusal{what + ": records given but the record size is 0"};
    return 0;
  }
  if (records.size() % recordSize != 0) {
    throw Refusal{what + ": " + std::to_string(records.size()) +
                  " bytes of records are not a whole number of " + std::to_string(recordSize) +
                  "-byte records"};
  }
  return countOf(records.size() / recordSize, what);
}

// Each call starts a new chain from the seed, so one image or one item's records can be
// unscrambled without the data before it. Scrambling two pieces in a single call would give
// different bytes.
void scrambleFresh(std::uint8_t* data, std::size_t size) {
  WordChain chain(settings::kWordChainSeed);
  chain.scramble(data, size);
}

// Refuses an odd size instead of padding it, since padding would change the length of the section
// or item; callers that may grow the data call padToBlocks first.
void encipherWhole(Bytes& bytes, const std::string& what) {
  if (bytes.size() % 8 != 0) {
    throw Refusal{what + ": " + std::to_string(bytes.size()) +
                  " bytes; an enciphered section must be a multiple of 8 bytes to decipher back"};
  }
  teaEncipherBuffer(bytes.data(), teaKeyFromText(settings::kSectionKey), bytes.size());
}

// Rounds the size up to the next multiple of 8 with zeros: 13 becomes 16, while 16 and 0 stay.
void padToBlocks(Bytes& bytes) {
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
}

// --- program table -----------------------------------------------------------------------

void checkStoredFields(const ProgramEntryBytes& encoded, std::size_t stored, std::size_t index) {
  const ProgramEntryBytes defaults = defaultProgramEntryBytes();
  // Bytes from `stored` on are not written to the table, so a value there that differs from the
  // default would be lost without notice. Only entries whose tail equals the defaults pass.
  for (std::size_t at = stored; at < encoded.size(); ++at) {
    if (encoded[at] != defaults[at]) {
      throw Refusal{"programTable entry " + std::to_string(index) + ": byte " + std::to_string(at) +
                    " differs from its default but only " + std::to_string(stored) +
                    " bytes of each entry are stored in this table form"};
    }
  }
}

// Lays out the header, one short entry per program, then, when entrySize is not 0, a second run of
// entries of entrySize bytes each, and last the images. Image offsets count from the start of the
// table, so the sizes of all parts before the images must be settled before any entry is encoded.
Bytes programTableBytes(const ProgramTableContent& table) {
  const std::uint32_t count = countOf(table.entries.size(), "programTable");
  const std::size_t headerEntry = table.extendedHeader ? KR_EXTENDED_ENTRY_SIZE : KR_PLAIN_ENTRY_SIZE;
  // How many bytes of each encoded entry survive: those of the short entry when there is no second
  // run, otherwise as many as entrySize holds, up to a full entry.
  const std::size_t stored =
      table.entrySize == 0 ? headerEntry : std::min<std::size_t>(table.entrySize, KR_PROGRAM_ENTRY_SIZE);
  if (!table.extendedHeader && table.entrySize != 0 && count == 0) {
    throw Refusal{"programTable: a plain table keeps its entry size inside its first entry, so it needs one"};
  }
  const std::size_t headerSize = table.extendedHeader ? KR_EXTENDED_HEADER_SIZE : 4;
  std::size_t entriesSize = headerEntry * count;
  if (table.entrySize != 0) entriesSize += std::size_t{table.entrySize} * count;
  std::uint64_t imageAt = headerSize + entriesSize;

  std::vector<ProgramEntry> fields;
  Bytes images;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const ProgramEntryContent& e = table.entries[i];
    ProgramEntry f = e.fields;
    // The image pointer and the scrambled mark are cleared in the copy, so no memory address gets
    // into the file and the caller's entry stays unchanged.
    f.image = nullptr;
    f.imageScrambled = 0;
    f.imageSize = countOf(e.image.size(), "programTable image");
    f.imageOffset = e.image.empty() ? 0 : static_cast<std::uint32_t>(imageAt + images.size());
    // The offset above may already have been cut to 32 bits; this check throws before the entry is
    // used. It covers the end of the image too, not just its start.
    if (imageAt + images.size() + e.image.size() > UINT32_MAX)
      throw Refusal{"programTable: images too large"};
    const std::size_t start = images.size();
    images.insert(images.end(), e.image.begin(), e.image.end());
    // An image marked as stored already has its file form and is copied as it is; scrambling it
    // again would change it.
    if (!e.imageStored) scrambleFresh(images.data() + start, e.image.size());
    checkStoredFields(encodeProgramEntry(f), stored, i);
    fields.push_back(f);
  }

  Bytes out;
  if (table.extendedHeader) {
    out.assign(KR_EXTENDED_HEADER_SIZE, 0);
    kr::storeLe32(out, 4, KR_PACKAGE_MAGIC_PLAIN);
    kr::storeLe32(out, 12, count);
    kr::storeLe32(out, 16, table.entrySize);
    // The sum covers the 56 bytes before it, so it has to be written after the magic, count and
    // entry size.
    kr::storeLe32(out, 56, KR_Mem_byteSum(out.data(), 56));
  } else {
    kr::appendLe32(out, count);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ProgramEntryBytes b = encodeProgramEntry(fields[i]);
    const std::size_t at = out.size();
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(headerEntry));
    // The plain form keeps the entry size where the first entry's image pointer lies.
    if (i == 0 && !table.extendedHeader) kr::storeLe32(out, at + 12, table.entrySize);
  }
  if (table.entrySize != 0) {
    for (const ProgramEntry& f : fields) {
      const ProgramEntryBytes b = encodeProgramEntry(f);
      out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(stored));
      // An entrySize above the full entry leaves a gap, filled with zeros so that every entry of
      // the second run starts at a multiple of entrySize.
      out.insert(out.end(), table.entrySize - stored, 0);
    }
  }
  // In a plain table these offsets hold entry data, which could by chance match the magic and the
  // byte sum that mark an extended header.
  if (!table.extendedHeader && out.size() >= KR_EXTENDED_HEADER_SIZE &&
      kr::loadLe32(out, 4) == KR_PACKAGE_MAGIC_PLAIN &&
      kr::loadLe32(out, 56) == KR_Mem_byteSum(out.data(), 56)) {
    throw Refusal{"programTable: this plain table would read as an extended one"};
  }
  out.insert(out.end(), images.begin(), images.end());
  return out;
}

// --- lists -------------------------------------------------------------------------------

Bytes provinceListBytes(const ProvinceListContent& list, bool plainForm, bool enciphered) {
  const std::string what = plainForm ? "provincePacksPlain" : "provincePacks";
  const std::uint32_t recordSize = plainForm ? list.recordSize : KR_COMPACT_RECORD_SIZE;
  Bytes out;
  kr::appendLe32(out, list.dataDate);
  if (plainForm) {
    kr::appendLe32(out, 0);
    kr::appendLe32(out, recordSize);
  }
  kr::appendLe32(out, countOf(list.items.size(), what));
  // All item heads come first, each a 50-byte name and a record count, and the records follow in
  // the same order. No offsets are stored, so the two loops must keep the same order.
  for (const ProvinceItemContent& item : list.items) {
    appendName(out, item.name, 50, what);
    kr::appendLe32(out, recordsIn(item.records, recordSize, what + " item \"" + item.name + "\""));
  }
  for (const ProvinceItemContent& item : list.items) {
    Bytes records = item.records;
    if (!plainForm) scrambleFresh(records.data(), records.size());
    // In the enciphered plain form the records are enciphered here item by item and again with the
    // whole list below, so reading has to undo the outer layer first. Each item must be a multiple
    // of 8 bytes: two 12-byte records (24) pass, three (36) are refused.
    if (plainForm && enciphered) encipherWhole(records, what + " item \"" + item.name + "\"");
    out.insert(out.end(), records.begin(), records.end());
  }
  if (enciphered) {
    // The list as a whole may be padded because its counts tell where the data ends. A plain list
    // with one item of 24 record bytes has 16 + 54 + 24 = 94 bytes and grows to 96.
    padToBlocks(out);
    encipherWhole(out, what);
  }
  return out;
}

// Serves both country sections; `what` only names the section in messages. After the 12-byte head
// come item heads of 208 bytes, then the records, neither scrambled nor enciphered. An item's
// records are found by adding up the counts before it.
Bytes countryListBytes(const CountryListContent& list, const std::string& what) {
  Bytes out;
  kr::appendLe32(out, list.dataDate);
  kr::appendLe32(out, list.recordSize);
  kr::appendLe32(out, countOf(list.items.size(), what));
  for (const CountryItemContent& item : list.items) {
    appendName(out, item.name1, 50, what);
    appendName(out, item.name2, 50, what);
    appendName(out, item.name3, 100, what);
    kr::appendLe32(out, recordsIn(item.records, list.recordSize, what + " item \"" + item.name1 + "\""));
    kr::appendLe32(out, item.kind);
  }
  for (const CountryItemContent& item : list.items)
    out.insert(out.end(), item.records.begin(), item.records.end());
  return out;
}

Bytes namedVoicesBytes(const NamedVoicesContent& voices) {
  if (voices.oldForm) {
    if (voices.items.size() != 1) throw Refusal{"namedVoices: the old form holds exactly one voice"};
    const Bytes& data = voices.items[0].data;
    // The old form is the bare voice data without a header, so its first word is all that tells
    // the two forms apart.
    if (data.size() >= 4 && kr::loadLe32(data, 0) == KR_PACKAGE_MAGIC_PLAIN) {
      throw Refusal{
          "namedVoices: old-form data that begins with the magic word would read as the current form"};
    }
    return data;
  }
  const std::uint32_t count = countOf(voices.items.size(), "namedVoices");
  Bytes out;
  kr::appendLe32(out, KR_PACKAGE_MAGIC_PLAIN);
  kr::appendLe32(out, count);
  // Offsets count from the start of the section. The item size must equal what the loop appends,
  // 100 + 100 + 1 + 4 + 4 = 209 bytes; two voices then put the first data at 8 + 418 = 426.
  std::uint64_t dataAt = 8 + std::uint64_t{KR_NAMED_VOICE_ITEM_SIZE} * count;
  for (const NamedVoiceContent& v : voices.items) {
    appendName(out, v.name1, 100, "namedVoices");
    appendName(out, v.name2, 100, "namedVoices");
    out.push_back(v.kind);
    if (dataAt + v.data.size() > UINT32_MAX) throw Refusal{"namedVoices: voice data too large"};
    kr::appendLe32(out, v.data.empty() ? 0 : static_cast<std::uint32_t>(dataAt));
    kr::appendLe32(out, static_cast<std::uint32_t>(v.data.size()));
    dataAt += v.data.size();
  }
  for (const NamedVoiceContent& v : voices.items) out.insert(out.end(), v.data.begin(), v.data.end());
  return out;
}

Bytes resourceTableBytes(const std::vector<Bytes>& blocks) {
  if (blocks.size() > KR_RESOURCE_TABLE_MAX) {
    throw Refusal{"resourceTable: " + std::to_string(blocks.size()) + " blocks, at most 20 are read"};
  }
  Bytes out;
  kr::appendLe32(out, KR_PACKAGE_MAGIC_PLAIN);
  kr::appendLe32(out, static_cast<std::uint32_t>(blocks.size()));
  // Data begins behind the 8-byte head and one offset and size pair per block. Blocks of 10 and 6
  // bytes get offsets 24 and 34. An empty block also gets the running offset, unlike an empty
  // voice, which gets 0.
  std::uint64_t at = 8 + 8 * blocks.size();
  for (const Bytes& b : blocks) {
    if (at + b.size() > UINT32_MAX) throw Refusal{"resourceTable: blocks too large"};
    kr::appendLe32(out, static_cast<std::uint32_t>(at));
    kr::appendLe32(out, static_cast<std::uint32_t>(b.size()));
    at += b.size();
  }
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes blobBytes(PackageSection section, const BlobContent& blob, bool enciphered) {
  Bytes bytes = blob.bytes;
  if (blob.stored) return bytes;
  // Scrambling depends on the section alone, enciphering also on the package. Where both apply,
  // scrambling comes first, so a reader must decipher before it unscrambles.
  if (isScrambledSection(section)) scrambleFresh(bytes.data(), bytes.size());
  if (enciphered && isTeaSection(section)) encipherWhole(bytes, named(section));
  return bytes;
}

// Each section's file bytes, by trailer slot.
std::map<PackageSection, Bytes> sectionBytes(const PackageContent& c) {
  std::map<PackageSection, Bytes> out;
  auto add = [&](PackageSection section, Bytes bytes) {
    // A section can come from the raw blobs or from typed content; taking both would leave open
    // which one counts.
    if (out.count(section) != 0) throw Refusal{named(section) + ": given both as content and as raw bytes"};
    out.emplace(section, std::move(bytes));
  };
  for (const auto& [section, blob] : c.blobs) add(section, blobBytes(section, blob, c.enciphered));
  if (c.programTable) add(S::programTable, programTableBytes(*c.programTable));
  if (c.provincePacks) add(S::provincePacks, provinceListBytes(*c.provincePacks, false, c.enciphered));
  if (c.provincePacksPlain)
    add(S::provincePacksPlain, provinceListBytes(*c.provincePacksPlain, true, c.enciphered));
  if (c.countryPacks) add(S::countryPacks, countryListBytes(*c.countryPacks, "countryPacks"));
  if (c.countryPacksPlain)
    add(S::countryPacksPlain, countryListBytes(*c.countryPacksPlain, "countryPacksPlain"));
  if (c.namedVoices) add(S::namedVoices, namedVoicesBytes(*c.namedVoices));
  if (c.resourceBlocks) add(S::resourceTable, resourceTableBytes(*c.resourceBlocks));
  return out;
}

void checkForm(const PackageContent& c, const std::map<PackageSection, Bytes>& sections) {
  // A section that was not given counts as size 0 and so passes every limit below.
  const auto size = [&](PackageSection s) { return sections.count(s) != 0 ? sections.at(s).size() : 0; };
  if (size(S::bootImage) > KR_BOOT_SIZE_LIMIT) throw Refusal{"bootImage: more than 32768 bytes"};
  if (c.form == TrailerForm::current520) return;
  if (c.enciphered) throw Refusal{"the older trailer forms have no magic, so nothing in them is enciphered"};
  for (const auto& [section, bytes] : sections) {
    // The enum value is the section's slot in the trailer, and an older form has slots only for
    // the first KR_OLD_FORM_SECTION_COUNT. Even an empty section beyond them is refused.
    if (static_cast<std::size_t>(section) >= KR_OLD_FORM_SECTION_COUNT) {
      throw Refusal{
          named(section) + ": the " + std::string(trailerFormName(c.form)) +
          "-byte trailer carries only bootImage, programTable, radarMute, voiceImage and cameraDataCompact"};
    }
  }
  if (size(S::radarMute) > KR_OLD_RADAR_MUTE_LIMIT)
    throw Refusal{"radarMute: too large for an older trailer form"};
  if (size(S::voiceImage) > KR_OLD_VOICE_LIMIT)
    throw Refusal{"voiceImage: too large for an older trailer form"};
  if (size(S::cameraDataCompact) > KR_OLD_CAMERA_LIMIT) {
    throw Refusal{"cameraDataCompact: too large for an older trailer form"};
  }
}

}  // namespace

BuildResult buildPackage(const PackageContent& content) {
  BuildResult result;
  try {
    const std::map<PackageSection, Bytes> sections = sectionBytes(content);
    checkForm(content, sections);
    PackageTrailer trailer{};
    trailer.formatVersion = content.formatVersion;
    std::memcpy(trailer.clientId, content.clientId.data(), sizeof trailer.clientId);
    trailer.magic = content.enciphered ? KR_PACKAGE_MAGIC_ENCIPHERED : KR_PACKAGE_MAGIC_PLAIN;
    Bytes& file = result.bytes;
    for (const auto& [section, bytes] : sections) {
      // An empty section leaves its slot at offset 0 and size 0, the same as a section that was
      // not given.
      if (bytes.empty()) continue;
      if (file.size() + bytes.size() > UINT32_MAX) throw Refusal{"the package would pass 4 GiB"};
      // The map is ordered by slot, so the sections lie in the file in that order without gaps.
      // Sizes of 100 and 40 give the slots {0, 100} and {100, 40}.
      trailer.sections[static_cast<std::size_t>(section)] = {static_cast<std::uint32_t>(file.size()),
                                                             static_cast<std::uint32_t>(bytes.size())};
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const Bytes tail = encodeTrailer(trailer, content.form);
    file.insert(file.end(), tail.begin(), tail.end());
  } catch (const Refusal& refusal) {
    // Sections may already have been appended when a refusal comes, so the bytes are cleared.
    // Other exceptions, such as a failed allocation, pass through to the caller.
    result.bytes.clear();
    result.error = refusal.message;
  }
  return result;
}

// Starting from the defaults matters: checkStoredFields refuses an entry whose bytes beyond the
// stored part differ from them.
ProgramEntry programEntryWith(std::string_view modelCode, std::uint32_t layoutKind) {
  ProgramEntry e{};
  KR_ProgramEntry_setDefaults(&e);
  e.modelCode = modelCodeWord(modelCode);
  e.layoutKind = layoutKind;
  return e;
}

}  // namespace kr::package

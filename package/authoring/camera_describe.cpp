#include "package/authoring/camera_describe.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/datetime.h"
#include "foundation/stream.h"
#include "package/authoring/layout_check.h"
#include "package/camera_bytes.h"
#include "package/camera_data.h"
#include "package/cipher.h"
#include "package/voice.h"

namespace kr::camera {
namespace {

using nlohmann::json;

// The version word is tested first, so a first word of 1 or 2 wins whatever `coded` says. After
// that the bytes alone cannot tell plain from compact, and the caller's flag decides. The compact
// forms differ in the word at byte 4: all ones marks the 20-byte header that buildCameraBlob
// writes for compact20, and anything else, or a blob under 8 bytes, is reported as the 8-byte
// header.
std::string headerForm(std::span<const std::uint8_t> blob, bool coded) {
  if (blob.size() < 4) return "too short for any header";
  const std::uint32_t first = loadLe32(blob.data());
  if (first == 1 || first == 2) return "versioned header (36 bytes), version " + std::to_string(first);
  if (coded) return "older plain header (16 bytes)";
  if (blob.size() >= 8 && loadLe32(blob.data() + 4) == 0xFFFFFFFFu) return "older compact header (20 bytes)";
  return "compact header (8 bytes)";
}

// Writes two upper-case digits per byte, high half first: the bytes 0x0A 0xF3 give "0AF3", and a
// length of 0 gives an empty string.
std::string extraText(const std::uint8_t* bytes, std::size_t length) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  return hex;
}

// The extra length belongs to the whole set, not to this record, so a record with shorter extras
// still shows its trailing zero bytes. It must not exceed the size of r.extra.
json recordJson(const CameraRecord& r, std::size_t extraLength) {
  const CameraFields f = KR_CameraRecord_fields(r);
  return {{"layout", KR_CameraRecord_isLong(r) ? "long" : "short"},
          {"x", f.x},
          {"y", f.y},
          {"type", f.type},
          {"speed", f.speed},
          {"speed2", f.speed2},
          {"heading", f.heading},
          {"flag", f.flag},
          {"range", f.range},
          {"extra", extraText(r.extra, extraLength)}};
}

// Returns one of three shapes: an empty object when there is no table, an object with just "error"
// when its offset is bad, or "count" with "blocks". cameraText looks for "count" to tell the last
// from the others.
json blockTable(std::span<const std::uint8_t> blob, std::size_t limit) {
  json table = json::object();
  if (blob.size() < 36) return table;
  const std::uint32_t at = loadLe32(blob.data() + 28);
  if (at == 0) return table;
  // The sum is made in 64 bits because a 32-bit one could wrap: an offset of 0xFFFFFFFE plus 4
  // would become 2 and pass. Passing this test also keeps the `at + 4` in the loop below from
  // wrapping.
  if (std::uint64_t{at} + 4 > blob.size()) {
    table["error"] = "the block table lies outside the blob";
    return table;
  }
  const std::uint32_t count = loadLe32(blob.data() + at);
  // This is the number the blob declares. It can be larger than the number of blocks listed, which
  // stops at `limit` or at the end of the blob.
  table["count"] = count;
  json blocks = json::array();
  for (std::uint64_t i = 0; i < count && i < limit; ++i) {
    const std::uint64_t entry = at + 4 + 16 * i;
    // An entry is listed only if all its 16 bytes are present. With the table at byte 36, entry 2
    // starts at 36 + 4 + 32 = 72, so the blob needs at least 88 bytes.
    if (entry + 16 > blob.size()) break;
    const std::uint8_t* p = blob.data() + entry;
    blocks.push_back({{"firstY", static_cast<std::int32_t>(loadLe32(p))},
                      {"lastY", static_cast<std::int32_t>(loadLe32(p + 4))},
                      {"firstRecord", loadLe32(p + 8)},
                      {"records", loadLe32(p + 12)}});
  }
  table["blocks"] = blocks;
  return table;
}

}  // namespace

// Stands outside the unnamed namespace because the header declares it for other code. The braces
// widen each field to unsigned, which is the type that %u expects.
std::string dateText(std::uint32_t seconds) {
  DateTime d{};
  KR_Time_fromSeconds(seconds, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{d.year}, unsigned{d.month},
                unsigned{d.day}, unsigned{d.hour}, unsigned{d.minute}, unsigned{d.second});
  return text;
}

namespace {

// One way of taking a blob's bytes: plain (coded records) or compact, as they lie or word-chain
// scrambled.
struct Reading {
  bool coded;
  bool scrambled;
};

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> blob, bool scrambled) {
  std::vector<std::uint8_t> bytes(blob.begin(), blob.end());
  if (scrambled) {
    KR_WordChain_resetDescrambler();
    KR_WordChain_descramble(bytes.data(), bytes.size());
  }
  return bytes;
}

// The reading asked for first; a blob asked for as plain may be a compact one that was not
// said to be, as it lies or scrambled as the compact writer leaves it.
std::vector<Reading> readingsFor(const DescribeOptions& options) {
  std::vector<Reading> readings{{options.coded, options.scrambled}};
  if (options.coded) {
    readings.push_back({false, options.scrambled});
    if (!options.scrambled) readings.push_back({false, true});
  }
  return readings;
}

json layoutDocument(std::span<const std::uint8_t> plain, Reading reading) {
  json doc;
  doc["size"] = plain.size();
  doc["form"] = reading.coded ? "plain" : "compact";
  doc["scrambled"] = reading.scrambled;
  doc["header"] = headerForm(plain, reading.coded);
  return doc;
}

json recordsDocument(std::span<const std::uint8_t> plain, Reading reading, const DescribeOptions& options);

// Records, counts and tables are shown only of a blob whose header the bytes bear out.
json cameraDocument(std::span<const std::uint8_t> blob, const DescribeOptions& options) {
  const Reading asked{options.coded, options.scrambled};
  std::string problem;
  for (const Reading& reading : readingsFor(options)) {
    const std::vector<std::uint8_t> plain = bytesOf(blob, reading.scrambled);
    const std::string why = cameraBlobProblem(plain, reading.coded);
    if (!why.empty()) {
      if (problem.empty()) problem = why;
      continue;
    }
    json doc = recordsDocument(plain, reading, options);
    if (reading.coded != asked.coded || reading.scrambled != asked.scrambled) {
      doc["note"] = std::string("given as plain data, but only the compact form fits its bytes") +
                    (reading.scrambled && !asked.scrambled ? ", once word-chain descrambled" : "");
    }
    return doc;
  }
  json doc = layoutDocument(bytesOf(blob, asked.scrambled), asked);
  doc["error"] = problem;
  return doc;
}

json recordsDocument(std::span<const std::uint8_t> plain, Reading reading, const DescribeOptions& options) {
  json doc = layoutDocument(plain, reading);
  CameraSetPtr set(KR_CameraData_newSet());
  if (set == nullptr || !readBlob(plain, *set, {}, reading.coded)) {
    doc["error"] = "no memory for the records";
    return doc;
  }
  const std::uint32_t count = KR_CameraData_count(set.get());
  doc["date"] = set->date;
  doc["dateText"] = dateText(set->date);
  doc["version"] = set->version;
  doc["recordSize"] = set->recordSize;
  doc["shortForm"] = set->shortForm != 0;
  doc["headerBit3"] = set->headerBit3 != 0;
  if (plain.size() >= 16) {
    const std::uint32_t declared = set->version != 0 ? loadLe32(plain.data() + 12)
                                   : reading.coded   ? loadLe32(plain.data() + 12)
                                   : (plain.size() >= 20 && loadLe32(plain.data() + 4) == 0xFFFFFFFFu)
                                       ? loadLe32(plain.data() + 16)
                                       : loadLe32(plain.data() + 4);
    doc["declaredRecords"] = declared;
  }
  doc["records"] = count;
  if (set->version != 0) doc["blockTable"] = blockTable(plain, options.blocks);
  kr::camera::collectExtras(*set);
  doc["extraTable"] = set->extraTable != 0;
  doc["extraLength"] = set->extraLength;
  doc["recordsWithExtras"] = set->extras->count;
  json first = json::array();
  CameraRecord r;
  for (std::uint32_t i = 0; i < count && i < options.records; ++i) {
    KR_CameraData_recordAt(set.get(), i, &r);
    first.push_back(recordJson(r, static_cast<std::size_t>(set->extraLength)));
  }
  doc["firstRecords"] = first;
  return doc;
}

std::string cameraText(const json& doc) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line("camera data: " + doc.value("form", std::string()) +
       (doc.value("scrambled", false) ? " (scrambled)" : "") + ", " + doc.value("header", std::string()) +
       ", " + std::to_string(doc.value("size", 0u)) + " bytes");
  if (doc.contains("note")) line("  " + doc["note"].get<std::string>());
  if (doc.contains("error")) {
    line("  " + doc["error"].get<std::string>());
    return out;
  }
  line("  date " + doc["dateText"].get<std::string>() + " (" +
       std::to_string(doc["date"].get<std::uint32_t>()) + ")");
  std::string records = "  records " + std::to_string(doc["records"].get<std::uint32_t>());
  if (doc.contains("declaredRecords") && doc["declaredRecords"] != doc["records"]) {
    records += " (header says " + std::to_string(doc["declaredRecords"].get<std::uint32_t>()) + ")";
  }
  line(records + ", record size " + std::to_string(doc["recordSize"].get<std::uint32_t>()) +
       (doc["shortForm"].get<bool>() ? ", 9-byte form" : ", 12-byte form") +
       (doc["headerBit3"].get<bool>() ? ", header bit 3" : ""));
  if (doc.contains("blockTable") && doc["blockTable"].contains("count")) {
    line("  block table: " + std::to_string(doc["blockTable"]["count"].get<std::uint32_t>()) + " blocks");
    for (const auto& b : doc["blockTable"]["blocks"]) {
      line("    records " + std::to_string(b["firstRecord"].get<std::uint32_t>()) + " +" +
           std::to_string(b["records"].get<std::uint32_t>()) + ", y " +
           std::to_string(b["firstY"].get<int>()) + " .. " + std::to_string(b["lastY"].get<int>()));
    }
  }
  line(std::string("  extras: ") + (doc["extraTable"].get<bool>() ? "extra table" : "inside the records") +
       ", " + std::to_string(doc["extraLength"].get<int>()) + " bytes, " +
       std::to_string(doc["recordsWithExtras"].get<std::uint32_t>()) + " records with extra bytes");
  for (const auto& r : doc["firstRecords"]) {
    char text[200];
    std::snprintf(
        text, sizeof text, "    %-5s x %9d y %9d type %3d speed %3d/%3d heading %3d flag %d range %4d %s",
        r["layout"].get<std::string>().c_str(), r["x"].get<int>(), r["y"].get<int>(), r["type"].get<int>(),
        r["speed"].get<int>(), r["speed2"].get<int>(), r["heading"].get<int>(), r["flag"].get<int>(),
        r["range"].get<int>(), r["extra"].get<std::string>().c_str());
    line(text);
  }
  return out;
}

json voiceDocument(std::span<const std::uint8_t> table) {
  json doc;
  doc["size"] = table.size();
  // Checked before reading: the reader takes counts and offsets as the device does, and a
  // listing must not show prompts that are not there.
  if (const std::string problem = voiceTableProblem(table); !problem.empty()) {
    doc["error"] = problem;
    return doc;
  }
  VoiceTable* voices = KR_Voice_newTable();
  DataStream* in =
      KR_Stream_openMemory(const_cast<std::uint8_t*>(table.data()), table.size(), KR_STREAM_READ);
  const int rc = voices != nullptr && in != nullptr ? KR_Voice_readTable(voices, in) : -2;
  KR_Stream_close(in);
  if (rc != 0) {
    doc["error"] = "no memory for its prompts";
    KR_Voice_freeTable(voices);
    return doc;
  }
  doc["date"] = voices->date;
  doc["dateText"] = dateText(voices->date);
  doc["format"] = voices->format;
  doc["word8"] = voices->word8;
  json prompts = json::array();
  for (std::uint32_t i = 0; i < voices->prompts->count; ++i) {
    const auto* p = static_cast<const VoicePrompt*>(KR_List_get(voices->prompts, i));
    prompts.push_back({{"id", p->id}, {"size", p->size}, {"offset", p->offset}});
  }
  doc["prompts"] = prompts;
  KR_Voice_freeTable(voices);
  return doc;
}

std::string voiceText(const json& doc) {
  std::string out = "voice table: " + std::to_string(doc.value("size", 0u)) + " bytes\n";
  if (doc.contains("error")) return out + "  " + doc["error"].get<std::string>() + "\n";
  out += "  date " + doc["dateText"].get<std::string>() + ", format " +
         std::to_string(doc["format"].get<int>()) + ", word " +
         std::to_string(doc["word8"].get<std::uint32_t>()) + ", " + std::to_string(doc["prompts"].size()) +
         " prompts\n";
  for (const auto& p : doc["prompts"]) {
    out += "    id " + std::to_string(p["id"].get<int>()) + ": " +
           std::to_string(p["size"].get<std::uint32_t>()) + " bytes at " +
           std::to_string(p["offset"].get<std::uint32_t>()) + "\n";
  }
  return out;
}

package::Listing listingOf(const json& doc, std::string (*render)(const json&)) {
  // The values follow the order of Listing's fields: indented JSON, text, error. The error is an
  // empty string when the document has none.
  return {doc.dump(2), render(doc), doc.value("error", std::string())};
}

}  // namespace

package::Listing describeCameraBlob(std::span<const std::uint8_t> blob, const DescribeOptions& options) {
  return listingOf(cameraDocument(blob, options), cameraText);
}

package::Listing describeVoiceTable(std::span<const std::uint8_t> table) {
  return listingOf(voiceDocument(table), voiceText);
}

// Each section brings its own decoding options: the first two are read as compact and the third as
// plain, and whether to descramble comes from the blob itself. Sections without data are left out,
// and with none left the result is an empty string, not "{}".
std::string describePackageCameraData(const UpdatePackage& package) {
  struct Section {
    const char* name;
    const DataBlob& blob;
    bool coded;
  };
  const Section sections[] = {{"cameraDataCompact", package.cameraDataCompact, false},
                              {"cameraDataReady", package.cameraDataReady, false},
                              {"cameraDataPlain", package.cameraDataPlain, true}};
  json part = json::object();
  for (const Section& s : sections) {
    if (s.blob.data == nullptr || s.blob.size == 0) continue;
    DescribeOptions options;
    options.coded = s.coded;
    options.scrambled = s.blob.scrambled != 0;
    part[s.name] = cameraDocument({s.blob.data, s.blob.size}, options);
  }
  return part.empty() ? std::string() : part.dump();
}

// The part must be non-empty JSON, since parse throws on an empty string. The json type sorts its
// keys, so the sections come out by name, with cameraDataPlain before cameraDataReady.
std::string renderPackageCameraData(const std::string& part) {
  const json documents = json::parse(part);
  std::string out;
  for (const auto& [name, doc] : documents.items()) out += name + " " + cameraText(doc);
  return out;
}

std::string describePackageVoiceTables(const UpdatePackage& package) {
  json part = json::object();
  for (const auto& [name, blob] :
       {std::pair<const char*, const DataBlob*>{"voiceTable", &package.voiceTable},
        std::pair<const char*, const DataBlob*>{"voiceTableAlt", &package.voiceTableAlt}}) {
    if (blob->data != nullptr && blob->size > 0) part[name] = voiceDocument({blob->data, blob->size});
  }
  json named = json::array();
  for (std::uint32_t i = 0; package.namedVoices != nullptr && i < package.namedVoices->count; ++i) {
    const auto* voice = static_cast<const NamedVoice*>(KR_List_get(package.namedVoices, i));
    if (voice == nullptr || voice->data == nullptr || voice->dataSize == 0) continue;
    json table = voiceDocument({voice->data, voice->dataSize});
    // Voices without data are skipped, so the list index is stored with each table: if voice 1 is
    // empty, the tables shown are items 0 and 2.
    table["item"] = i;
    named.push_back(table);
  }
  if (!named.empty()) part["namedVoices"] = named;
  return part.empty() ? std::string() : part.dump();
}

// The "namedVoices" key holds an array and the others a single document, hence the two branches.
// Sorted keys put the named voices ahead of the two main tables.
std::string renderPackageVoiceTables(const std::string& part) {
  const json tables = json::parse(part);
  std::string out;
  for (const auto& [name, doc] : tables.items()) {
    if (name == "namedVoices") {
      for (const auto& table : doc) {
        out += "named voice " + std::to_string(table["item"].get<std::uint32_t>()) + " " + voiceText(table);
      }
    } else {
      out += name + " " + voiceText(doc);
    }
  }
  return out;
}

}  // namespace kr::camera

#include "package/authoring/describe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "package/authoring/manifest.h"
#include "package/name_encoding.h"
#include "platform/codepage.h"

namespace kr::package {
namespace {

using nlohmann::json;

// A static inside a function is created on first use, so registrations made by static initialisers
// in other source files find the list ready whatever their order.
std::vector<std::pair<std::string, PackageDescriber>>& describers() {
  static std::vector<std::pair<std::string, PackageDescriber>> list;
  return list;
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
      n = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are left out, as they could only start overlong forms of ASCII.
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      // A lower second byte would encode a value below U+0800, which fits in two bytes.
      if (c == 0xE0) lo = 0xA0;
      // ED followed by A0 or more would be a surrogate, from U+D800 on.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      // A lower second byte would encode a value below U+10000, which fits in three bytes.
      if (c == 0xF0) lo = 0x90;
      // A higher second byte would pass U+10FFFF.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

std::string hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

const char* outcomeName(SectionOutcome o) {
  switch (o) {
    case SectionOutcome::read:
      return "read";
    case SectionOutcome::dropped:
      return "dropped";
    case SectionOutcome::absent:
      // Leaves the switch for the shared return, which also serves a value outside the
      // enumeration.
      break;
  }
  return "absent";
}

// The array size comes from the type, so the whole field is handed over and a name that fills it
// without a terminator is still read within bounds.
template <std::size_t N>
std::string nameOf(const char (&field)[N]) {
  return decodeName(std::string_view(field, N));
}

// A list's name as the readers take it (name_encoding.h), whatever its bytes look like.
template <std::size_t N>
std::string listNameOf(const char (&field)[N], NameEncoding encoding) {
  return platform::utf16ToUtf8(nameText(field, encoding));
}

// The manifest's word for the encoding.
const char* encodingName(NameEncoding encoding) {
  return encoding == NameEncoding::utf8 ? "utf8" : "gbk";
}

// Joins three sources by section index: offset and size from the trailer, the outcome from the
// open report, and the held data from the package itself.
json sectionsOf(const UpdatePackage& p, const OpenReport& report) {
  json list = json::array();
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    const auto section = static_cast<PackageSection>(i);
    const SectionPair pair = report.trailer.sections[i];
    const SectionStatus& status = report.sections[i];
    json s = {{"name", sectionName(section)},
              {"offset", pair.offset},
              {"size", pair.size},
              {"outcome", outcomeName(status.outcome)}};
    // The key is left out when there is nothing to say; renderText tests for its presence.
    if (status.reason != nullptr && *status.reason != '\0') s["reason"] = status.reason;
    // Only sections kept as a blob with data get these two keys, so a reader must not expect them
    // on every section.
    if (const DataBlob* blob = blobMember(p, section); blob && blob->data) {
      s["heldBytes"] = blob->size;
      s["scrambled"] = blob->scrambled != 0;
    }
    list.push_back(s);
  }
  return list;
}

json programEntriesOf(const UpdatePackage& p) {
  json list = json::array();
  // A null list counts as empty. The result is then still an array, which renderText can test and
  // loop over.
  for (std::uint32_t i = 0; p.programEntries != nullptr && i < p.programEntries->count; ++i) {
    const auto& e = *static_cast<const ProgramEntry*>(KR_List_get(p.programEntries, i));
    std::uint32_t provinces = 0;
    // Adds 1 for each flag that is not zero, whatever its value.
    for (std::uint8_t f : e.provinceFlags) provinces += f != 0;
    list.push_back({{"modelCode", decodeName(modelCodeText(e.modelCode))},
                    {"layoutKind", e.layoutKind},
                    {"imageSize", e.imageSize},
                    {"imageScrambled", e.imageScrambled != 0},
                    {"flags",
                     {{"alternateVoice", e.alternateVoice},
                      {"voiceSetC", e.voiceSetC},
                      {"readyCameraData", e.readyCameraData},
                      {"plainCameraData", e.plainCameraData},
                      {"voiceTableForm", e.voiceTableForm},
                      {"regionFlagOff", e.regionFlagOff},
                      {"namedVoice", e.namedVoice},
                      {"noVoice", e.noVoice},
                      {"hasRadarMute", e.hasRadarMute},
                      {"displayType", e.displayType & 0xFF},
                      {"fixedLayout", e.fixedLayout},
                      {"feature29", e.feature29}}},
                    {"serverSize", e.serverSize},
                    {"trackSize", e.trackSize},
                    {"modelVariant", e.modelVariant},
                    {"modelNumber", e.modelNumber},
                    {"provincesPreselected", provinces},
                    {"toolPackageUrl", nameOf(e.toolPackageUrl)}});
  }
  return list;
}

json provincesOf(const ProvinceList& l) {
  json items = json::array();
  for (std::uint32_t i = 0; i < l.count; ++i) {
    items.push_back({{"name", listNameOf(l.items[i].name, kProvinceNameEncoding)},
                     {"nameEncoding", encodingName(kProvinceNameEncoding)},
                     {"records", l.items[i].recordCount}});
  }
  return {{"date", formatDate(l.dataDate)}, {"recordSize", l.recordSize}, {"items", items}};
}

json countriesOf(const CountryList& l) {
  json items = json::array();
  for (std::uint32_t i = 0; i < l.count; ++i) {
    const CountryPack& c = l.items[i];
    items.push_back(
        {{"names",
          {listNameOf(c.name1, kCountryNameEncodings[0]), listNameOf(c.name2, kCountryNameEncodings[1]),
           listNameOf(c.name3, kCountryNameEncodings[2])}},
         {"nameEncodings",
          {encodingName(kCountryNameEncodings[0]), encodingName(kCountryNameEncodings[1]),
           encodingName(kCountryNameEncodings[2])}},
         {"kind", c.kind},
         {"records", c.recordCount}});
  }
  return {{"date", formatDate(l.dataDate)}, {"recordSize", l.recordSize}, {"items", items}};
}

json voicesOf(const UpdatePackage& p) {
  json items = json::array();
  for (std::uint32_t i = 0; p.namedVoices != nullptr && i < p.namedVoices->count; ++i) {
    const auto& v = *static_cast<const NamedVoice*>(KR_List_get(p.namedVoices, i));
    items.push_back(
        {{"name1", listNameOf(v.name1, kVoiceNameEncodings[0])},
         {"name2", listNameOf(v.name2, kVoiceNameEncodings[1])},
         {"nameEncodings", {encodingName(kVoiceNameEncodings[0]), encodingName(kVoiceNameEncodings[1])}},
         {"kind", v.kind},
         {"dataSize", v.dataSize}});
  }
  return items;
}

}  // namespace

// Cuts the field at its first zero byte and returns the text as UTF-8. The encoding is worked out
// from the bytes: what is neither ASCII nor well-formed UTF-8 is reported as "gbk" and converted
// from the ANSI code page.
std::string decodeName(std::string_view field, std::string* encoding) {
  // Without a zero byte find returns npos, and the minimum then keeps the whole field.
  const std::string_view text = field.substr(0, std::min(field.find('\0'), field.size()));
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // ASCII is also valid UTF-8, so it has to be tested first to be reported under its own name.
  std::string how = ascii ? "ascii" : validUtf8(text) ? "utf8" : "gbk";
  if (encoding != nullptr) *encoding = how;
  if (how != "gbk") return std::string(text);
  return platform::utf16ToUtf8(platform::ansiToUtf16(text));
}

static std::vector<std::pair<std::string, PartRenderer>>& partRenderers() {
  static std::vector<std::pair<std::string, PartRenderer>> list;
  return list;
}

// Sets the text form of a part that a describer adds under the same key. The first renderer
// registered for a key is the one used. The constant result lets a call initialise a static
// variable.
bool addPartRenderer(std::string key, PartRenderer renderer) {
  partRenderers().emplace_back(std::move(key), std::move(renderer));
  return true;
}

// The describer returns its part as JSON text, or an empty string for no part. If two use the same
// key, the one registered later replaces the other's part.
bool addPackageDescriber(std::string key, PackageDescriber describer) {
  describers().emplace_back(std::move(key), std::move(describer));
  return true;
}

namespace {

// Strings come out without quotes, other values as compact JSON. The replace handler keeps dump
// from throwing on bad bytes inside nested values.
std::string text(const json& j) {
  return j.is_string() ? j.get<std::string>() : j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The key must exist, since indexing a const document does not create it; describePackage sets all
// four lists even when they are empty. An empty list prints nothing, not even its heading.
void renderList(std::string& out, const json& doc, const char* key) {
  const json& l = doc[key];
  if (l["items"].empty()) return;
  out += std::string(key) + " (date " + text(l["date"]) + ", record size " + text(l["recordSize"]) + "):\n";
  for (const json& item : l["items"]) {
    std::string names;
    if (item.contains("names")) {
      // Puts the separator before each name except the first, as in "A / B / C".
      for (const json& n : item["names"]) names += (names.empty() ? "" : " / ") + text(n);
      names += "  kind " + text(item["kind"]);
    } else {
      names = text(item["name"]);
    }
    out += "  " + names + "  " + text(item["records"]) + " records\n";
  }
}

// Reads the built-in keys without checking for them, apart from sha256, so describePackage has to
// fill them before the call.
std::string renderText(const json& doc) {
  std::string out;
  const json& t = doc["trailer"];
  out += "trailer: " + text(t["form"]) + "-byte form, format version " + text(t["formatVersion"]) +
         ", magic " + text(t["magic"]) + (t["enciphered"].get<bool>() ? " (enciphered sections)" : "") + "\n";
  out += "client: " + text(doc["client"]) + "\n";
  if (doc.contains("sha256")) out += "sha256: " + text(doc["sha256"]) + "\n";
  out += "sections:\n";
  for (const json& s : doc["sections"]) {
    char line[160];
    // snprintf cuts an overlong name to the buffer. The outcome and reason are appended to the
    // string afterwards and have no such limit.
    std::snprintf(line, sizeof line, "  %-20s offset 0x%08X size %10u  ", text(s["name"]).c_str(),
                  s["offset"].get<unsigned>(), s["size"].get<unsigned>());
    out += line + text(s["outcome"]);
    if (s.contains("reason")) out += " (" + text(s["reason"]) + ")";
    // The default covers sections that hold no blob and so lack the key.
    if (s.value("scrambled", false)) out += " scrambled";
    out += "\n";
  }
  if (!doc["programEntries"].empty()) out += "program entries:\n";
  for (const json& e : doc["programEntries"]) {
    out += "  model " + text(e["modelCode"]) + "  layout " + text(e["layoutKind"]) + "  image " +
           text(e["imageSize"]) + " bytes" + (e["imageScrambled"].get<bool>() ? " (scrambled)" : "") + "\n";
    std::string flags;
    for (const auto& [k, v] : e["flags"].items()) flags += " " + k + "=" + text(v);
    out += "    flags:" + flags + "\n";
    if (!text(e["toolPackageUrl"]).empty()) out += "    tool URL: " + text(e["toolPackageUrl"]) + "\n";
  }
  renderList(out, doc, "provincePacks");
  renderList(out, doc, "provincePacksPlain");
  renderList(out, doc, "countryPacks");
  renderList(out, doc, "countryPacksPlain");
  if (!doc["namedVoices"].empty()) out += "named voices:\n";
  for (const json& v : doc["namedVoices"]) {
    out += "  " + text(v["name1"]) + " / " + text(v["name2"]) + "  kind " + text(v["kind"]) + "  " +
           text(v["dataSize"]) + " bytes\n";
  }
  // Parts that other modules added are listed as they are.
  static const std::string_view kOwn[] = {"trailer",
                                          "client",
                                          "sha256",
                                          "sections",
                                          "programEntries",
                                          "provincePacks",
                                          "provincePacksPlain",
                                          "countryPacks",
                                          "countryPacksPlain",
                                          "namedVoices"};
  for (const auto& item : doc.items()) {
    // Skips what was printed above. A new built-in part needs its key in kOwn too, or it would be
    // listed a second time here.
    if (std::find(std::begin(kOwn), std::end(kOwn), item.key()) != std::end(kOwn)) continue;
    const auto& renderers = partRenderers();
    const auto renderer = std::find_if(renderers.begin(), renderers.end(),
                                       [&](const auto& r) { return r.first == item.key(); });
    // A renderer receives the part as JSON text and supplies its own line ends. Without one the
    // part is printed under its key as indented JSON.
    out += renderer != renderers.end()
               ? renderer->second(item.value().dump())
               : item.key() + ": " + item.value().dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  }
  return out;
}

}  // namespace

Listing describePackage(const UpdatePackage& p, const OpenReport& report) {
  json doc;
  doc["trailer"] = {{"form", trailerFormName(report.form)},
                    {"formatVersion", report.trailer.formatVersion},
                    {"magic", hex32(report.trailer.magic)},
                    {"enciphered", report.trailer.magic == KR_PACKAGE_MAGIC_ENCIPHERED}};
  // The client id is a byte array, so it is viewed as characters with its full size and cut at the
  // first zero byte by decodeName.
  doc["client"] = decodeName(std::string_view(reinterpret_cast<const char*>(p.clientId), sizeof p.clientId));
  // Left out when the report carries no hash.
  if (!report.sha256.empty()) doc["sha256"] = report.sha256;
  doc["sections"] = sectionsOf(p, report);
  doc["programEntries"] = programEntriesOf(p);
  doc["provincePacks"] = provincesOf(p.provincePacks);
  doc["provincePacksPlain"] = provincesOf(p.provincePacksPlain);
  doc["countryPacks"] = countriesOf(p.countryPacks);
  doc["countryPacksPlain"] = countriesOf(p.countryPacksPlain);
  doc["namedVoices"] = voicesOf(p);
  // Runs after the built-in parts are set, in order of registration. A describer that uses a
  // built-in key would replace that part, and renderText would then read the new value in its
  // place.
  for (const auto& [key, describer] : describers()) {
    const std::string part = describer(p);
    // Text that is not valid JSON makes parse throw, and the exception leaves describePackage.
    if (!part.empty()) doc[key] = json::parse(part);
  }
  // Written out strictly: every text was decoded to UTF-16 and back, so one that is not UTF-8 is a
  // fault here, and the exception lets the tests and the fuzzer see it instead of a mended copy.
  return {doc.dump(2), renderText(doc), {}};
}

}  // namespace kr::package

#include "package/authoring/manifest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <system_error>

#include "kr_settings.h"
#include "package/name_encoding.h"
#include "package/package.h"
#include "platform/codepage.h"

namespace kr::package {
namespace {

using nlohmann::json;

// Carries a refusal up from whatever depth the wrong key sits at. parseManifest catches it, so it
// does not reach the caller.
struct Bad {
  std::string message;
};

// The path comes first in the message, as in "programTable.header: is ...". Being noreturn, it can
// also end a function that returns a value, as Reader::data does.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Bad{where + ": " + what};
}

// A local static is built on first use, so registration works from static initialisers in other
// source files, whatever order those run in. The map is sorted, so extensions run in key order,
// not in the order they were added.
std::map<std::string, ManifestExtension>& extensions() {
  static std::map<std::string, ManifestExtension> map;
  return map;
}

// Refuses a key it does not know, so that a misspelt one is reported instead of being silently
// ignored. A new manifest key must therefore be added to the matching list as well as read.
void onlyKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys,
              bool withExtensions = false) {
  // The builders rely on this test: they go on to call value(), which throws on anything but an
  // object.
  if (!j.is_object()) fail(where, "must be an object");
  std::set<std::string> allowed(keys.begin(), keys.end());
  if (withExtensions) {
    for (const auto& [key, extension] : extensions()) allowed.insert(key);
  }
  for (const auto& [key, value] : j.items()) {
    if (allowed.count(key) == 0) fail(where, "unknown key \"" + key + "\"");
  }
}

std::uint32_t word(const json& j, const std::string& where) {
  // The parser stores 5 as an unsigned number, but a default built in code, such as json(16), is a
  // signed one; the second test lets that in. 5.0 and -1 are both refused.
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    fail(where, "must be a non-negative whole number");
  }
  const std::uint64_t v = j.get<std::uint64_t>();
  // 4294967295 still passes and 4294967296 does not; without the test the cast below would turn
  // the latter into 0.
  if (v > UINT32_MAX) fail(where, "does not fit in 32 bits");
  return static_cast<std::uint32_t>(v);
}

// Spaces and colons may stand anywhere, even inside a byte: "0A:ff" and "0 Aff" both give 0A FF.
// An empty text gives no bytes.
Bytes hexBytes(const std::string& hex, const std::string& where) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == ':') continue;
    // The cast matters: isxdigit is undefined for the negative values a plain char can hold.
    if (!std::isxdigit(static_cast<unsigned char>(c))) fail(where, "is not hexadecimal");
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) fail(where, "has an odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // Two checked digits give at most 255, so stoul cannot throw here and the cast loses nothing.
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The name as a message can show it: a zero character as \0.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

// The first character of `wide` that the ANSI code page does not give back, quoted and with its
// code point ("\"ệ\" (U+1EC7)").
std::string firstLost(const std::u16string& wide) {
  for (std::size_t i = 0; i < wide.size();) {
    const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size();
    const std::u16string character = wide.substr(i, pair ? 2 : 1);
    if (platform::ansiToUtf16(platform::utf16ToAnsi(character)) != character) {
      const char32_t code =
          pair ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u) : character[0];
      char number[16];
      std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
      return "\"" + platform::utf16ToUtf8(character) + "\" (" + number + ")";
    }
    i += character.size();
  }
  return "form that gives it back whole";
}

struct Reader {
  // content() initialises the Reader by position, so this and maxDataBytes must stay the first two
  // members, in this order.
  std::filesystem::path baseDir;
  // Every byte of data ends up in the package, whose offsets are 32-bit, so more than that (or
  // than the caller's limit) is refused before it is read or allocated.
  std::uint64_t maxDataBytes = UINT32_MAX;
  bool utf8Names = false;
  // Bytes of data taken so far.
  mutable std::uint64_t dataBytes = 0;

  void take(std::uint64_t size, const std::string& where) const {
    // dataBytes does not exceed maxDataBytes, so the subtraction cannot wrap, while adding a huge
    // size to dataBytes could. With a limit of 100 and 70 taken, 30 more passes and 31 fails,
    // leaving the total at 70.
    if (size <= maxDataBytes - dataBytes) {
      dataBytes += size;
      return;
    }
    // content() lowers the limit to UINT32_MAX at most, so reaching that value means the package
    // format sets the bound, not the caller.
    fail(where, maxDataBytes >= UINT32_MAX
                    ? std::string("would make the package larger than 4 GiB (its offsets are 32-bit)")
                    : "would pass the data limit of " + std::to_string(maxDataBytes) + " bytes");
  }

  // A regular file only: a FIFO or a device would be read without end.
  Bytes fileBytes(const std::string& name, const std::string& where) const {
    std::filesystem::path path(name);
    if (path.is_relative()) path = baseDir / path;
    const std::string quoted = "\"" + path.string() + "\"";
    std::error_code error;
    // status() follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) fail(where, "cannot read the file " + quoted);
    if (!std::filesystem::is_regular_file(status)) fail(where, quoted + " is not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) fail(where, "cannot read the file " + quoted);
    // Counted before the buffer is allocated, so an oversized file costs no memory.
    take(size, where);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(where, "cannot read the file " + quoted);
    Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since its size was taken. A short read is refused, as the rest of
    // the buffer would otherwise pass for zeros in the data.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) fail(where, "cannot read the whole file " + quoted);
    return bytes;
  }

  // Data: a file name, or {"file"}, {"hex"}, {"text"}, {"fill", "size"}, {"random", "size"}.
  Bytes data(const json& j, const std::string& where) const {
    // A bare text is a file name, not the data itself; literal text needs the {"text"} form.
    if (j.is_string()) return fileBytes(j.get<std::string>(), where);
    // "stored" is let through for content(), which reads it on sections; it has no effect on the
    // bytes returned here.
    onlyKeys(j, where, {"file", "hex", "text", "fill", "random", "size", "stored"});
    if (j.contains("file")) return fileBytes(j["file"].get<std::string>(), where);
    if (j.contains("hex")) {
      Bytes b = hexBytes(j["hex"].get<std::string>(), where + ".hex");
      take(b.size(), where);
      return b;
    }
    if (j.contains("text")) {
      const std::string t = j["text"].get<std::string>();
      take(t.size(), where);
      return Bytes(t.begin(), t.end());
    }
    if (j.contains("fill") || j.contains("random")) {
      if (!j.contains("size")) fail(where, "needs \"size\"");
      const std::uint32_t size = word(j["size"], where + ".size");
      // The size is counted before the allocation below, so a large "size" in a tiny manifest is
      // refused in time.
      take(size, where);
      Bytes b(size);
      if (j.contains("fill")) {
        std::fill(b.begin(), b.end(), static_cast<std::uint8_t>(word(j["fill"], where + ".fill")));
      } else {
        // The standard fixes the output of mt19937 for a given seed, so the same number gives the
        // same bytes on each platform and in each run. The low byte of each 32-bit output is used.
        std::mt19937 rng(word(j["random"], where + ".random"));
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      }
      return b;
    }
    fail(where, "needs one of file, hex, text, fill, random");
  }

  // A name in the bytes its readers take it in, to go into a field of `field` bytes with its
  // terminating zero. The manifest's text is UTF-8 (the JSON parser has checked that); a name
  // for the ANSI code page is refused when that code page cannot hold every one of its
  // characters, since the conversion would put "?" in their place.
  std::string name(const json& j, const std::string& where, NameEncoding readAs, std::size_t field) const {
    if (!j.is_string()) fail(where, "must be a text");
    const std::string text = j.get<std::string>();
    if (text.find('\0') != std::string::npos) {
      fail(where, "the name \"" + printable(text) + "\" holds a zero character, which would end it");
    }
    const bool utf8 = readAs == NameEncoding::utf8 || utf8Names;
    const std::string stored = utf8 ? text : inAnsiCodePage(text, where);
    if (stored.size() >= field) {
      fail(where, "the name \"" + text + "\" takes " + std::to_string(stored.size()) + " bytes in " +
                      (utf8 ? std::string("UTF-8") : std::string(settings::kAnsiCodePage)) +
                      ", its field holds " + std::to_string(field - 1));
    }
    return stored;
  }

  static std::string inAnsiCodePage(const std::string& text, const std::string& where) {
    const std::u16string wide = platform::utf8ToUtf16(text);
    std::string stored = platform::utf16ToAnsi(wide);
    if (platform::ansiToUtf16(stored) != wide) {
      fail(where, "the name \"" + text + "\" cannot be stored in the ANSI code page (" +
                      std::string(settings::kAnsiCodePage) + "), in which it is read: the code page has no " +
                      firstLost(wide));
    }
    return stored;
  }

  // A number is taken as seconds since 1970 as it stands: "1970-01-02" and 86400 mean the same
  // date.
  std::uint32_t date(const json& j, const std::string& where) const {
    if (j.is_string()) {
      std::uint32_t seconds = 0;
      if (!parseDate(j.get<std::string>(), seconds)) fail(where, "is not a date YYYY-MM-DD [HH:MM:SS]");
      return seconds;
    }
    return word(j, where);
  }
};

// Takes a mask in three forms; for a 4-byte field, 1, [1, 1, 1, 1] and "01010101" give the same
// bytes. N is deduced from the field, so the length checks follow the struct if the field changes
// size.
template <std::size_t N>
void maskField(const json& j, const std::string& where, std::uint8_t (&field)[N]) {
  if (j.is_number()) {
    std::memset(field, static_cast<std::uint8_t>(word(j, where)), N);
    return;
  }
  if (j.is_array()) {
    if (j.size() != N) fail(where, "needs " + std::to_string(N) + " values");
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<std::uint8_t>(word(j[i], where));
    return;
  }
  // Any JSON type other than text makes get() throw the library's own exception, which
  // parseManifest reports too.
  const Bytes b = hexBytes(j.get<std::string>(), where);
  if (b.size() != N) fail(where, "needs " + std::to_string(N) + " bytes");
  std::memcpy(field, b.data(), N);
}

// Builds one entry by laying the given keys over the default fields. `where` is the entry's path
// and prefixes most of the errors.
ProgramEntryContent programEntry(const Reader& r, const json& j, const std::string& where) {
  onlyKeys(j, where,
           {"modelCode",      "layoutKind",     "image",          "imageStored",     "serverSize",
            "alternateVoice", "modelVariant",   "voiceSetC",      "readyCameraData", "fixedLayout",
            "trackSize",      "feature29",      "displayType",    "plainCameraData", "voiceTableForm",
            "regionFlagOff",  "namedVoice",     "noVoice",        "modelNumber",     "hasRadarMute",
            "provinceFlags",  "typeMask",       "voiceMask800",   "voiceMask10000",  "voiceMask20000",
            "voiceMask30000", "voiceMask40000", "voiceMask50000", "toolPackageUrl"});
  ProgramEntryContent e;
  // Must come before the keys are read: a key left out of the manifest keeps the value set here.
  KR_ProgramEntry_setDefaults(&e.fields);
  ProgramEntry& f = e.fields;
  if (j.contains("modelCode")) {
    const std::string code = j["modelCode"].get<std::string>();
    if (code.size() > 4) fail(where + ".modelCode", "has more than 4 characters");
    f.modelCode = modelCodeWord(code);
  }
  // The 32-bit fields share one loop through member pointers. A new one needs a row here and its
  // name in the list above, or it is refused as unknown. hasRadarMute is converted to 8 bits and
  // so is read separately below.
  const std::pair<const char*, std::uint32_t ProgramEntry::*> words[] = {
      {"layoutKind", &ProgramEntry::layoutKind},
      {"serverSize", &ProgramEntry::serverSize},
      {"alternateVoice", &ProgramEntry::alternateVoice},
      {"modelVariant", &ProgramEntry::modelVariant},
      {"voiceSetC", &ProgramEntry::voiceSetC},
      {"readyCameraData", &ProgramEntry::readyCameraData},
      {"fixedLayout", &ProgramEntry::fixedLayout},
      {"trackSize", &ProgramEntry::trackSize},
      {"feature29", &ProgramEntry::feature29},
      {"displayType", &ProgramEntry::displayType},
      {"plainCameraData", &ProgramEntry::plainCameraData},
      {"voiceTableForm", &ProgramEntry::voiceTableForm},
      {"regionFlagOff", &ProgramEntry::regionFlagOff},
      {"namedVoice", &ProgramEntry::namedVoice},
      {"noVoice", &ProgramEntry::noVoice},
      {"modelNumber", &ProgramEntry::modelNumber},
  };
  for (const auto& [key, member] : words) {
    if (j.contains(key)) f.*member = word(j[key], where + "." + key);
  }
  if (j.contains("hasRadarMute")) f.hasRadarMute = static_cast<std::uint8_t>(word(j["hasRadarMute"], where));
  if (j.contains("provinceFlags")) maskField(j["provinceFlags"], where + ".provinceFlags", f.provinceFlags);
  if (j.contains("typeMask")) maskField(j["typeMask"], where + ".typeMask", f.typeMask);
  if (j.contains("voiceMask800")) maskField(j["voiceMask800"], where + ".voiceMask800", f.voiceMask800);
  if (j.contains("voiceMask10000"))
    maskField(j["voiceMask10000"], where + ".voiceMask10000", f.voiceMask10000);
  if (j.contains("voiceMask20000"))
    maskField(j["voiceMask20000"], where + ".voiceMask20000", f.voiceMask20000);
  if (j.contains("voiceMask30000"))
    maskField(j["voiceMask30000"], where + ".voiceMask30000", f.voiceMask30000);
  if (j.contains("voiceMask40000"))
    maskField(j["voiceMask40000"], where + ".voiceMask40000", f.voiceMask40000);
  if (j.contains("voiceMask50000"))
    maskField(j["voiceMask50000"], where + ".voiceMask50000", f.voiceMask50000);
  if (j.contains("toolPackageUrl")) {
    const std::string url = j["toolPackageUrl"].get<std::string>();
    // The copy below takes size() + 1 bytes to bring the final zero along, so a URL exactly as
    // long as the field would run one byte past it.
    if (url.size() >= sizeof f.toolPackageUrl) fail(where + ".toolPackageUrl", "has more than 99 bytes");
    std::memcpy(f.toolPackageUrl, url.c_str(), url.size() + 1);
  }
  if (j.contains("image")) e.image = r.data(j["image"], where + ".image");
  e.imageStored = j.value("imageStored", false);
  return e;
}

// A missing header means "plain", missing entries give an empty table, and a missing entrySize
// leaves the content's own default.
ProgramTableContent programTable(const Reader& r, const json& j) {
  onlyKeys(j, "programTable", {"header", "entrySize", "entries"});
  ProgramTableContent t;
  const std::string header = j.value("header", "plain");
  if (header != "plain" && header != "extended") fail("programTable.header", "is \"plain\" or \"extended\"");
  t.extendedHeader = header == "extended";
  if (j.contains("entrySize")) t.entrySize = word(j["entrySize"], "programTable.entrySize");
  const json entries = j.value("entries", json::array());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The index goes into the path, so an error in the third entry is reported under
    // programTable.entries[2].
    t.entries.push_back(programEntry(r, entries[i], "programTable.entries[" + std::to_string(i) + "]"));
  }
  return t;
}

ProvinceListContent provinceList(const Reader& r, const json& j, const std::string& where, bool plainForm) {
  if (plainForm) {
    onlyKeys(j, where, {"date", "recordSize", "items"});
  } else {
    onlyKeys(j, where, {"date", "items"});
  }
  ProvinceListContent list;
  if (j.contains("date")) list.dataDate = r.date(j["date"], where + ".date");
  if (plainForm) list.recordSize = word(j.value("recordSize", json(0)), where + ".recordSize");
  const json items = j.value("items", json::array());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string at = where + ".items[" + std::to_string(i) + "]";
    onlyKeys(items[i], at, {"name", "records"});
    ProvinceItemContent item;
    item.name = r.name(items[i].value("name", json("")), at + ".name", kProvinceNameEncoding,
                       sizeof ProvincePack::name);
    if (items[i].contains("records")) item.records = r.data(items[i]["records"], at + ".records");
    list.items.push_back(std::move(item));
  }
  return list;
}

CountryListContent countryList(const Reader& r, const json& j, const std::string& where) {
  onlyKeys(j, where, {"date", "recordSize", "items"});
  CountryListContent list;
  if (j.contains("date")) list.dataDate = r.date(j["date"], where + ".date");
  list.recordSize = word(j.value("recordSize", json(16)), where + ".recordSize");
  const json items = j.value("items", json::array());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string at = where + ".items[" + std::to_string(i) + "]";
    onlyKeys(items[i], at, {"names", "kind", "records"});
    CountryItemContent item;
    const json names = items[i].value("names", json::array());
    if (!names.is_array() || names.size() > 3) fail(at + ".names", "is a list of up to three names");
    std::string* fields[] = {&item.name1, &item.name2, &item.name3};
    const std::size_t sizes[] = {sizeof CountryPack::name1, sizeof CountryPack::name2,
                                 sizeof CountryPack::name3};
    for (std::size_t n = 0; n < names.size(); ++n) {
      *fields[n] =
          r.name(names[n], at + ".names[" + std::to_string(n) + "]", kCountryNameEncodings[n], sizes[n]);
    }
    if (items[i].contains("kind")) item.kind = word(items[i]["kind"], at + ".kind");
    if (items[i].contains("records")) item.records = r.data(items[i]["records"], at + ".records");
    list.items.push_back(std::move(item));
  }
  return list;
}

NamedVoicesContent namedVoices(const Reader& r, const json& j) {
  onlyKeys(j, "namedVoices", {"form", "items", "data"});
  NamedVoicesContent v;
  const std::string form = j.value("form", "current");
  if (form != "current" && form != "old") fail("namedVoices.form", "is \"current\" or \"old\"");
  v.oldForm = form == "old";
  if (v.oldForm) {
    if (!j.contains("data") || j.contains("items")) fail("namedVoices", "the old form takes \"data\" only");
    v.items.push_back({"", "", 0, r.data(j["data"], "namedVoices.data")});
    return v;
  }
  if (j.contains("data")) fail("namedVoices", "the current form takes \"items\"");
  const json items = j.value("items", json::array());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string at = "namedVoices.items[" + std::to_string(i) + "]";
    onlyKeys(items[i], at, {"name1", "name2", "kind", "data"});
    NamedVoiceContent item;
    item.name1 = r.name(items[i].value("name1", json("")), at + ".name1", kVoiceNameEncodings[0],
                        sizeof NamedVoice::name1);
    item.name2 = r.name(items[i].value("name2", json("")), at + ".name2", kVoiceNameEncodings[1],
                        sizeof NamedVoice::name2);
    if (items[i].contains("kind"))
      item.kind = static_cast<std::uint8_t>(word(items[i]["kind"], at + ".kind"));
    if (items[i].contains("data")) item.data = r.data(items[i]["data"], at + ".data");
    v.items.push_back(std::move(item));
  }
  return v;
}

// Fills the content in the fixed order below, whatever the order of keys in the manifest. The
// first error ends the work by an exception, so a partly filled content is not returned.
PackageContent content(const json& m, const std::filesystem::path& baseDir, std::uint64_t maxDataBytes) {
  onlyKeys(m, "manifest",
           {"trailer", "formatVersion", "enciphered", "client", "nameEncoding", "sections", "programTable",
            "provincePacks", "provincePacksPlain", "countryPacks", "countryPacksPlain", "namedVoices",
            "resourceTable"},
           true);
  // A caller's limit above 4 GiB less a byte is lowered to that, since the package's offsets could
  // not reach further.
  Reader r{baseDir, std::min<std::uint64_t>(maxDataBytes, UINT32_MAX)};
  const std::string encoding = m.value("nameEncoding", "gbk");
  if (encoding != "gbk" && encoding != "utf8") fail("nameEncoding", "is \"gbk\" or \"utf8\"");
  // Must be set before the lists are read, as Reader::name looks at it for each name.
  r.utf8Names = encoding == "utf8";

  PackageContent c;
  // The form is a text: an unquoted 520 makes value() throw, and the manifest is refused.
  const std::string trailer = m.value("trailer", "520");
  if (trailer == "520") {
    c.form = TrailerForm::current520;
  } else if (trailer == "320") {
    c.form = TrailerForm::old320;
  } else if (trailer == "304") {
    c.form = TrailerForm::old304;
  } else {
    fail("trailer", "is \"520\", \"320\" or \"304\"");
  }
  if (m.contains("formatVersion")) c.formatVersion = word(m["formatVersion"], "formatVersion");
  c.enciphered = m.value("enciphered", false);
  if (m.contains("client")) {
    // Here a bare text is the identifier itself, unlike elsewhere, where it names a file. The
    // object forms still go through Reader::data.
    const Bytes client = m["client"].is_string() ? [&] {
      const std::string t = m["client"].get<std::string>();
      return Bytes(t.begin(), t.end());
    }()
                                                 : r.data(m["client"], "client");
    if (client.size() > c.clientId.size()) fail("client", "has more than 256 bytes");
    // A shorter identifier leaves the rest of the field at its initial value.
    std::copy(client.begin(), client.end(), c.clientId.begin());
  }
  if (m.contains("sections")) {
    if (!m["sections"].is_object()) fail("sections", "must be an object");
    for (const auto& [key, value] : m["sections"].items()) {
      const auto section = sectionByName(key);
      if (!section) fail("sections", "no section is called \"" + key + "\"");
      // A section given as a bare file name cannot say "stored", so it counts as false; the
      // is_object test comes first because value() throws on a text.
      const bool stored = value.is_object() && value.value("stored", false);
      c.blobs[*section] = BlobContent{r.data(value, "sections." + key), stored};
    }
  }
  if (m.contains("programTable")) c.programTable = programTable(r, m["programTable"]);
  if (m.contains("provincePacks"))
    c.provincePacks = provinceList(r, m["provincePacks"], "provincePacks", false);
  if (m.contains("provincePacksPlain")) {
    c.provincePacksPlain = provinceList(r, m["provincePacksPlain"], "provincePacksPlain", true);
  }
  if (m.contains("countryPacks")) c.countryPacks = countryList(r, m["countryPacks"], "countryPacks");
  if (m.contains("countryPacksPlain")) {
    c.countryPacksPlain = countryList(r, m["countryPacksPlain"], "countryPacksPlain");
  }
  if (m.contains("namedVoices")) c.namedVoices = namedVoices(r, m["namedVoices"]);
  if (m.contains("resourceTable")) {
    onlyKeys(m["resourceTable"], "resourceTable", {"blocks"});
    std::vector<Bytes> blocks;
    const json list = m["resourceTable"].value("blocks", json::array());
    for (std::size_t i = 0; i < list.size(); ++i) {
      blocks.push_back(r.data(list[i], "resourceTable.blocks[" + std::to_string(i) + "]"));
    }
    c.resourceBlocks = std::move(blocks);
  }
  // Runs after the built-in keys, so an extension sees what they filled in and can add to it or
  // change it. The first error text that is not empty stops the rest.
  for (const auto& [key, extension] : extensions()) {
    if (!m.contains(key)) continue;
    const std::string error = extension(m[key].dump(), baseDir, c);
    if (!error.empty()) fail(key, error);
  }
  return c;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of a year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 first makes the division round down for
  // negative years too.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March as 0. The 153 / 5 term gives the lengths of the months:
  // April, one month on, gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1970-01-01. That date itself has era 4
  // and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

bool parseDate(const std::string& text, std::uint32_t& seconds) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The count tells the forms apart: 3 is a date alone and 6 a date with a full time. "2024-01-01
  // 10:30" gives 5 and is refused, as is the 7 that %c yields when something follows the seconds.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (!(n == 3 || n == 6) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
      mi < 0 || s < 0) {
    return false;
  }
  const std::int64_t total =
      daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  // The result must fit 32 unsigned bits, which spans 1970-01-01 00:00:00 to 2106-02-07 06:28:15.
  // `seconds` is written on success alone.
  if (total < 0 || total > UINT32_MAX) return false;
  seconds = static_cast<std::uint32_t>(total);
  return true;
}

// Runs daysFromCivil backwards. For 86400, z is 719469, era 4 and doe 135081; that gives yoe 369,
// doy 307 and mp 10, hence 1970-01-02.
std::string formatDate(std::uint32_t seconds) {
  const std::int64_t z = seconds / 86400 + 719468;
  const std::int64_t era = z / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era even
  // on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so they get their year back here.
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  const unsigned rest = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(y), m, d,
                rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

// Adding a key again replaces its earlier extension. The constant result lets a static variable's
// initialiser make the call.
bool addManifestExtension(const std::string& key, ManifestExtension extension) {
  extensions()[key] = std::move(extension);
  return true;
}

ManifestResult parseManifest(const std::string& text, const std::filesystem::path& baseDir,
                             std::uint64_t maxDataBytes) {
  ManifestResult result;
  try {
    // The assignment happens after content() has returned, so on an error result.content stays as
    // it was constructed.
    result.content = content(json::parse(text), baseDir, maxDataBytes);
  } catch (const Bad& bad) {
    result.error = bad.message;
  } catch (const json::exception& e) {
    result.error = std::string("manifest: ") + e.what();
  }
  return result;
}

}  // namespace kr::package

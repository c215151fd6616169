/*
 * Turns CSV or JSON text into camera records grouped by region, and writes grouped records back
 * out as CSV. Both parsers fill a fresh Row for each record, mostly through setField, and pass it
 * to a Grouper, which builds the binary record and appends it to the item for its region. The
 * caller's output is assigned only after the last record has parsed, so a failed parse leaves it
 * as it was and sets just the error text. Name conversion and date parsing stand beside this path
 * and share no state with it.
 */
#include "package/authoring/camera_source.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/datetime.h"
#include "package/region.h"
#include "platform/codepage.h"

namespace kr::camera {
namespace {

// One record while it is being read. The initial values are the column defaults: a cell that is
// missing or empty leaves them in place, so heading starts at kCameraAnyHeading and not at 0,
// which would be a real direction.
struct Row {
  CameraFields fields{0, 0, 0, 0, 0, kCameraAnyHeading, 0, 0};
  std::string extra;
  // Chooses both the key form and the target list in Grouper::add.
  bool country = false;
  // A province uses names[0] alone. An empty names[0] means that no region was given, and both
  // parsers refuse such a record.
  std::string names[3];
  std::uint32_t kind = 0;
};

// Takes the sequence length from the lead byte, then wants that many bytes less one of the form
// 10xxxxxx. The GBK bytes D4 BD C4 CF show why the whole string is walked: D4 BD passes as a
// two-byte sequence, and only C4 followed by CF gives the text away.
bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Length 0 stands for a byte that cannot lead a sequence. The size test has to come before the
    // inner loop, which reads up to n - 1 bytes ahead.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

// Plain ASCII passes the check too, so only names with other byte sequences take the detour
// through UTF-16.
std::string nameAsUtf8(const std::string& name) {
  if (validUtf8(name)) return name;
  return kr::platform::utf16ToUtf8(kr::platform::ansiToUtf16(name));
}

namespace {

// Two digits make one byte, so "4B31" becomes the bytes 4B and 31. An empty string succeeds and
// empties the output; on a bad digit the output keeps the bytes decoded so far.
bool hexBytes(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // Without the pointer test "4G" would pass, because from_chars stops after the 4 and reports
    // no error.
    if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
    out->push_back(static_cast<char>(value));
  }
  return true;
}

CameraRecord recordOf(const Row& row, bool longLayout) {
  CameraRecord r;
  if (longLayout) {
    KR_CameraRecord_buildLong(&r, row.fields);
  } else {
    KR_CameraRecord_buildShort(&r, row.fields);
  }
  // Extra bytes beyond kCameraExtraMax are dropped without an error.
  std::memcpy(r.extra, row.extra.data(), std::min(row.extra.size(), kCameraExtraMax));
  return r;
}

// Province items in province-table order where their names match the table, then the rest in
// the order they first appeared: the size estimate takes the first 34 items as the table.
void orderProvinces(std::vector<PackItem>& items) {
  // The rank is the index of the first table entry whose Chinese or pinyin name matches. Names
  // without a match share the rank KR_PROVINCE_COUNT, which puts them behind the table.
  auto rank = [](const PackItem& item) {
    for (std::size_t p = 0; p < KR_PROVINCE_COUNT; ++p) {
      if (KR_Region_nameMatches(item.name1.c_str(), kProvinceTable[p].chineseName) ||
          KR_Region_nameMatches(item.name1.c_str(), kProvinceTable[p].pinyinName)) {
        return p;
      }
    }
    return KR_PROVINCE_COUNT;
  };
  // The sort must be stable: unmatched names all have the same rank, and only stability keeps them
  // in order of first appearance.
  std::stable_sort(items.begin(), items.end(),
                   [&](const PackItem& a, const PackItem& b) { return rank(a) < rank(b); });
}

// Collects records into items, one per distinct region, in order of first appearance. Call take()
// once, after the last add().
class Grouper {
 public:
  explicit Grouper(bool longLayout) : longLayout_(longLayout) {}
  void add(const Row& row) {
    // The leading letter keeps a country and a province of the same name apart. The kind is not
    // part of the key, so an item keeps the kind of its first record.
    const std::string key =
        row.country ? "C\n" + row.names[0] + "\n" + row.names[1] + "\n" + row.names[2] : "P\n" + row.names[0];
    // The 0 is a placeholder that is overwritten below when the key is new. The map holds
    // positions and not pointers, because a growing vector moves its items.
    auto [it, fresh] = index_.try_emplace(key, 0);
    std::vector<PackItem>& items = row.country ? out_.countries : out_.provinces;
    if (fresh) {
      it->second = items.size();
      PackItem item;
      item.name1 = row.names[0];
      item.name2 = row.names[1];
      item.name3 = row.names[2];
      item.kind = row.kind;
      items.push_back(std::move(item));
    }
    items[it->second].records.push_back(recordOf(row, longLayout_));
  }
  // Sorting makes the positions in index_ stale and the move empties the lists, so no record may
  // be added afterwards.
  RecordSource take() {
    orderProvinces(out_.provinces);
    return std::move(out_);
  }

 private:
  bool longLayout_;
  RecordSource out_;
  std::map<std::string, std::size_t> index_;
};

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no final empty part when the text ends in the separator. With this line "a,b,"
  // gives three parts, as a row with an empty last cell needs; an empty line still gives none.
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// Text without the country prefix is taken whole as a province name. For a country, missing second
// and third names stay empty and a missing kind stays 0.
bool setRegion(const std::string& region, Row& row) {
  static constexpr std::string_view kCountry = "country:";
  if (region.rfind(kCountry, 0) != 0) {
    row.names[0] = region;
    return !region.empty();
  }
  const auto parts = split(region.substr(kCountry.size()), '|');
  // The text "country:" alone splits into no parts, so the emptiness test must come before
  // parts[0] is read.
  if (parts.empty() || parts.size() > 4 || parts[0].empty()) return false;
  row.country = true;
  for (std::size_t i = 0; i < 3 && i < parts.size(); ++i) row.names[i] = parts[i];
  if (parts.size() == 4) {
    const auto r = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), row.kind);
    return r.ec == std::errc();
  }
  return true;
}

// Returns false for an unknown name as well as for a bad value. The header check in parseCsv
// relies on the first, the row loop on the second.
bool setField(const std::string& name, const std::string& value, Row& row) {
  std::int32_t* number = name == "x"         ? &row.fields.x
                         : name == "y"       ? &row.fields.y
                         : name == "type"    ? &row.fields.type
                         : name == "speed"   ? &row.fields.speed
                         : name == "speed2"  ? &row.fields.speed2
                         : name == "heading" ? &row.fields.heading
                         : name == "flag"    ? &row.fields.flag
                         : name == "range"   ? &row.fields.range
                                             : nullptr;
  if (number != nullptr) {
    // An empty cell means the default, which the Row already holds.
    if (value.empty()) return true;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), *number);
    // The whole cell must be a number: "60km" stops at the k and fails, and a value outside 32
    // bits fails through the error code.
    return r.ec == std::errc() && r.ptr == value.data() + value.size();
  }
  if (name == "region") return setRegion(value, row);
  if (name == "extra") {
    row.extra = value;
    return true;
  }
  // Both extra columns write the same string, so the later one in a row wins.
  if (name == "extraHex") return hexBytes(value, &row.extra);
  return false;
}

// Cells are cut at every comma, as there is no quoting.
bool parseCsv(const std::string& text, bool longLayout, RecordSource* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    *error = "the CSV file has no header line";
    return false;
  }
  // Files with CRLF line ends leave a carriage return here, which would otherwise become part of
  // the last column name.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> columns = split(line, ',');
  if (std::find(columns.begin(), columns.end(), "region") == columns.end()) {
    *error = "the CSV header names no region column";
    return false;
  }
  // Tries the column names out before any data is read: setField with an empty value accepts a
  // known name and changes nothing that matters. Region is exempt because an empty region is
  // refused.
  Row probe;
  for (const std::string& c : columns) {
    if (c != "region" && !setField(c, "", probe) && c != "extraHex") {
      *error = "unknown CSV column \"" + c + "\"";
      return false;
    }
  }
  Grouper grouper(longLayout);
  for (std::size_t number = 2; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> cells = split(line, ',');
    // A short row is fine, its missing cells keep their defaults. A longer one would index past
    // the end of columns.
    if (cells.size() > columns.size()) {
      *error = "line " + std::to_string(number) + ": more cells than columns";
      return false;
    }
    Row row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (!setField(columns[i], cells[i], row)) {
        *error = "line " + std::to_string(number) + ": bad " + columns[i] + " \"" + cells[i] + "\"";
        return false;
      }
    }
    // Reached when a short row ends before its region column; an empty region cell has already
    // failed in setField.
    if (row.names[0].empty()) {
      *error = "line " + std::to_string(number) + ": no region";
      return false;
    }
    grouper.add(row);
  }
  *out = grouper.take();
  return true;
}

bool parseJson(const std::string& text, bool longLayout, RecordSource* out, std::string* error) {
  // With exceptions turned off, malformed text gives a discarded value, which the next test
  // reports like any other wrong shape.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("records") || !doc["records"].is_array()) {
    *error = "the JSON file must be an object with a \"records\" array";
    return false;
  }
  Grouper grouper(longLayout);
  std::size_t number = 0;
  for (const nlohmann::json& r : doc["records"]) {
    ++number;
    auto fail = [&](const std::string& why) {
      *error = "record " + std::to_string(number) + ": " + why;
      return false;
    };
    if (!r.is_object()) return fail("not an object");
    Row row;
    for (const auto& [key, value] : r.items()) {
      if (key == "province" && value.is_string()) {
        row.names[0] = value.get<std::string>();
      } else if (key == "country" && value.is_array() && !value.empty() && value.size() <= 3) {
        row.country = true;
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (!value[i].is_string()) return fail("country names must be texts");
          row.names[i] = value[i].get<std::string>();
        }
      } else if (key == "kind" && value.is_number_unsigned()) {
        row.kind = value.get<std::uint32_t>();
      } else if ((key == "extra" || key == "extraHex") && value.is_string()) {
        if (!setField(key, value.get<std::string>(), row)) return fail("bad " + key);
      } else if (value.is_number_integer()) {
        // Going through text gives JSON numbers the same names and 32-bit range check as CSV
        // cells: 3000000000 is refused here. A negative kind also ends up here and fails as an
        // unknown field.
        if (!setField(key, std::to_string(value.get<std::int64_t>()), row))
          return fail("bad field \"" + key + "\"");
      } else {
        return fail("unknown or mistyped field \"" + key + "\"");
      }
    }
    if (row.names[0].empty()) return fail("neither a province nor a country");
    grouper.add(row);
  }
  *out = grouper.take();
  return true;
}

}  // namespace

std::vector<CameraRecord> RecordSource::all() const {
  // Countries come before provinces in the flat list.
  std::vector<CameraRecord> records = flatten(countries);
  const std::vector<CameraRecord> more = flatten(provinces);
  records.insert(records.end(), more.begin(), more.end());
  return records;
}

bool parseRecords(const std::string& text, bool longLayout, RecordSource* out, std::string* error) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  // The first character that is not white space decides. Empty text goes to the CSV parser, which
  // reports the missing header.
  if (start != std::string::npos && text[start] == '{') return parseJson(text, longLayout, out, error);
  return parseCsv(text, longLayout, out, error);
}

std::string recordsToCsv(const std::vector<PackItem>& provinces, const std::vector<PackItem>& countries) {
  std::string out = "region,x,y,type,speed,speed2,heading,flag,range,extra\n";
  // The values must follow the column order of the header line above. The region text has the form
  // that setRegion reads back.
  auto emit = [&out](const std::string& region, const PackItem& item) {
    for (const CameraRecord& r : item.records) {
      const CameraFields f = KR_CameraRecord_fields(r);
      // Extra bytes may fill the whole array without a terminator, hence the bounded length. Text
      // after a first zero byte is not written.
      std::string extra(reinterpret_cast<const char*>(r.extra),
                        strnlen(reinterpret_cast<const char*>(r.extra), kCameraExtraMax));
      // A comma would be read back as the start of another cell.
      std::replace(extra.begin(), extra.end(), ',', ' ');
      out += region + "," + std::to_string(f.x) + "," + std::to_string(f.y) + "," + std::to_string(f.type) +
             "," + std::to_string(f.speed) + "," + std::to_string(f.speed2) + "," +
             std::to_string(f.heading) + "," + std::to_string(f.flag) + "," + std::to_string(f.range) + "," +
             extra + "\n";
    }
  };
  for (const PackItem& item : provinces) emit(nameAsUtf8(item.name1), item);
  for (const PackItem& item : countries) {
    emit("country:" + nameAsUtf8(item.name1) + "|" + nameAsUtf8(item.name2) + "|" + nameAsUtf8(item.name3) +
             "|" + std::to_string(item.kind),
         item);
  }
  return out;
}

bool parseDate(const std::string& text, std::uint32_t* seconds) {
  if (text.empty()) return false;
  if (text.find('-') == std::string::npos) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *seconds);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
  }
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  // The last conversion catches text after the seconds, which makes the count 7. A date alone
  // gives 3 and leaves the time at midnight; "2024-05-01 10:20" gives 5 and is refused.
  const int n =
      std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u%c", &year, &month, &day, &hour, &minute, &second, &tail);
  if (!(n == 3 || n == 6) || year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  // The narrowing casts depend on the range checks above: a month of 260 would otherwise turn into
  // 4.
  DateTime d{static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(minute),
             static_cast<std::uint8_t>(hour),   static_cast<std::uint8_t>(day),
             static_cast<std::uint8_t>(month),  static_cast<std::uint16_t>(year)};
  *seconds = KR_Time_toSeconds(&d);
  return true;
}

}  // namespace kr::camera

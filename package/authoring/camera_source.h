// Camera records as people write them: CSV or JSON files with one record per row or object,
// grouped into province and country items for the package tool.
//
// CSV: a header line naming the columns, then one record per line. Columns (any order, missing
// ones take their default): region, x, y, type, speed, speed2, heading (default 511 = any),
// flag, range, extra (text), extraHex. `region` is a province item's name, or
// "country:NAME1|NAME2|NAME3|KIND" for a country item (KIND optional, default 0).
//
// JSON: {"records": [{"province": "北京", "x": ..., ...},
//                    {"country": ["越南", "Vietnam", "Viet Nam"], "kind": 1, "x": ..., ...}]}
// with the same field names as the CSV columns.
//
// Names stay as written (UTF-8); the package builder stores them in the names' code page.
// Coordinates are in 1e-5 degrees (x east, y north).
#pragma once

#include <string>
#include <vector>

#include "package/authoring/camera_pack.h"

namespace kr::camera {

struct RecordSource {
  std::vector<PackItem> provinces;  // in province-table order where the names match the table
  std::vector<PackItem> countries;  // in order of first appearance
  std::vector<CameraRecord> all() const;
};

// Reads a .csv or .json file (by its text; JSON when it starts with '{'). False with a message
// naming the line or record that is wrong.
bool parseRecords(const std::string& text, bool longLayout, RecordSource* out, std::string* error);
// The CSV form of the items (names as stored in the items, converted to UTF-8 when they are GBK).
std::string recordsToCsv(const std::vector<PackItem>& provinces, const std::vector<PackItem>& countries);

// A name as UTF-8: unchanged when it is valid UTF-8, else converted from the ANSI code page.
std::string nameAsUtf8(const std::string& name);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (no time zone) or seconds since 1970.
bool parseDate(const std::string& text, std::uint32_t* seconds);

}  // namespace kr::camera

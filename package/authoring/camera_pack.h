// Making camera data for packages: the province and country list sections and the camera blobs
// in every header form, from records in memory. The package tool, the tests and the benchmarks
// build their data with these; the device side never needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/authoring/builder.h"
#include "package/camera_record.h"

namespace kr::camera {

using ByteVector = std::vector<std::uint8_t>;

struct PackItem {
  std::string name1;       // province name, or a country's first name (8-bit text, GBK or UTF-8)
  std::string name2;       // countries only
  std::string name3;       // countries only
  std::uint32_t kind = 0;  // countries only
  std::vector<CameraRecord> records;
};

// All the items' records in one list, item after item.
std::vector<CameraRecord> flatten(const std::vector<PackItem>& items);

// The length of the longest run of extra bytes (up to its last non-zero byte) among the records.
std::uint32_t longestExtra(const std::vector<CameraRecord>& records);

// Record forms inside packs: compact packs hold raw 12-byte records, plain province packs coded
// 9-byte records and plain country packs coded 12-byte records, each followed by
// recordSize - form extra bytes.
enum class PackRecordForm { raw12, coded9, coded12 };

void encodeRaw12(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength);
ByteVector encodePackRecords(const std::vector<CameraRecord>& records, std::uint32_t recordSize,
                             PackRecordForm form);

// The list contents for the package builder, which scrambles and enciphers them as the list
// needs. Compact province lists always have 12-byte records; `recordSize` is used otherwise.
kr::package::ProvinceListContent provinceListContent(std::uint32_t date, std::uint32_t recordSize, bool plain,
                                                     const std::vector<PackItem>& items);
kr::package::CountryListContent countryListContent(std::uint32_t date, std::uint32_t recordSize, bool plain,
                                                   const std::vector<PackItem>& items);

enum class BlobForm {
  versioned1,  // plain, 36-byte header, version 1
  versioned2,  // plain, 36-byte header, version 2
  olderPlain,  // plain, 16-byte header
  compact,     // the compact writer's form (8-byte header)
  compact20,   // older compact form with the 20-byte header, raw records, not scrambled
};

struct BlobOptions {
  BlobForm form = BlobForm::versioned1;
  std::uint32_t date = 0;
  bool shortForm = true;  // 9-byte records (plain forms and compact20)
  std::uint32_t extraLength = 0;
  bool extraTable = true;  // extras in a table (versioned and compact forms)
  bool blockIndex = true;
  bool headerBit3 = false;
  // The compact form goes into packages plain (the package builder scrambles its section);
  // a file of its own is scrambled as the writer leaves it.
  bool scrambleCompact = false;
};

// A whole camera blob. Records are written sorted by y, as the writers do. False, with the
// reason, for options that the form cannot carry (the older forms tell 9-byte records only by a
// record size of 9 or 13).
bool buildCameraBlob(const std::vector<CameraRecord>& records, const BlobOptions& options, ByteVector* out,
                     std::string* error);

const char* blobFormName(BlobForm form);
bool blobFormFromName(const std::string& name, BlobForm* form);

}  // namespace kr::camera

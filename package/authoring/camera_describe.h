// What the package tool shows of a camera blob or a voice table, as JSON documents, and their
// text listings drawn from the same documents.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "package/authoring/describe.h"
#include "package/package.h"

namespace kr::camera {

struct DescribeOptions {
  bool coded = true;        // plain forms (coded records); false: compact forms (raw records)
  bool scrambled = false;   // the blob is still word-chain scrambled
  std::size_t records = 5;  // how many records to decode into the document
  std::size_t blocks = 20;  // how many block-table entries to list
};

// Header form, date, record count and size, flags, block table, extra table and the first
// records decoded field by field; an error when the blob is too short for its header.
package::Listing describeCameraBlob(std::span<const std::uint8_t> blob, const DescribeOptions& options);

// Date, format, the further word and every prompt's id, size and offset; an error when the
// table cannot be read.
package::Listing describeVoiceTable(std::span<const std::uint8_t> table);

// The package's camera sections and its voice tables, named voices included, as the parts of
// `veltrix-cli inspect` (JSON text, empty when the package has none; see
// package::addPackageDescriber); with their text renderers.
std::string describePackageCameraData(const UpdatePackage& package);
std::string renderPackageCameraData(const std::string& part);
std::string describePackageVoiceTables(const UpdatePackage& package);
std::string renderPackageVoiceTables(const std::string& part);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS".
std::string dateText(std::uint32_t seconds);

}  // namespace kr::camera

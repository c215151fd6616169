// What the package tool shows of a camera blob or a voice table, as JSON documents, and their
// text listings drawn from the same documents.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "package/package.h"

namespace kr::camera {

struct DescribeOptions {
  bool coded = true;        // plain forms (coded records); false: compact forms (raw records)
  bool scrambled = false;   // the blob is still word-chain scrambled
  std::size_t records = 5;  // how many records to decode into the document
  std::size_t blocks = 20;  // how many block-table entries to list
};

// Header form, date, record count and size, flags, block table, extra table and the first
// records decoded field by field.
nlohmann::json describeCameraBlob(std::span<const std::uint8_t> blob, const DescribeOptions& options);
std::string renderCameraText(const nlohmann::json& document);

// Date, format, the further word and every prompt's id, size and offset.
nlohmann::json describeVoiceTable(std::span<const std::uint8_t> table);
std::string renderVoiceText(const nlohmann::json& document);

// The package's camera sections (key "cameraData") and voice tables, named voices included
// (key "voiceTables"), for `veltrix-cli inspect`; with their text renderers.
void describePackageCameraData(const UpdatePackage& package, nlohmann::json& document);
std::string renderPackageCameraData(const nlohmann::json& part);
void describePackageVoiceTables(const UpdatePackage& package, nlohmann::json& document);
std::string renderPackageVoiceTables(const nlohmann::json& part);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS".
std::string dateText(std::uint32_t seconds);

}  // namespace kr::camera

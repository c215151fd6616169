// What `veltrix-cli inspect` shows of a package, as one JSON document: the trailer, every
// section with its outcome, the program entries and the list items. The text output is drawn
// from the same document, so both forms always agree.
//
// Other package modules add their own parts (camera data, voice tables) through
// addPackageDescriber: each describer gets the opened package and the document to extend.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "package/package.h"
#include "package/reader.h"

namespace kr::package {

nlohmann::json describePackage(const UpdatePackage& package, const OpenReport& report);

using PackageDescriber = std::function<void(const UpdatePackage& package, nlohmann::json& document)>;
// Call from a static initialiser; describers run in the order they were added.
bool addPackageDescriber(PackageDescriber describer);

// A zero-terminated name from a fixed field, decoded to UTF-8: taken as UTF-8 when it is valid
// UTF-8, else as GBK (the ANSI code page). `encoding` is set to "ascii", "utf8" or "gbk".
std::string decodeName(std::string_view field, std::string* encoding = nullptr);

// The document as the human-readable listing of `inspect`.
std::string renderPackageText(const nlohmann::json& document);

}  // namespace kr::package

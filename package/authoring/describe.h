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
// Describers run in the order they were added.
// Register from a static initialiser in a source file of the program itself (for veltrix-cli,
// app/cli/*.cpp): an object file of a static library that nothing else refers to is not
// linked, and its initialisers would never run.
bool addPackageDescriber(PackageDescriber describer);

// A zero-terminated name from a fixed field, decoded to UTF-8: taken as UTF-8 when it is valid
// UTF-8, else as GBK (the ANSI code page). `encoding` is set to "ascii", "utf8" or "gbk".
std::string decodeName(std::string_view field, std::string* encoding = nullptr);

// Text for a part that a describer added under `key`; parts without a renderer are listed as
// JSON. Call from a static initialiser.
using PartRenderer = std::function<std::string(const nlohmann::json& part)>;
bool addPartRenderer(std::string key, PartRenderer renderer);

// The document as the human-readable listing of `inspect`.
std::string renderPackageText(const nlohmann::json& document);

}  // namespace kr::package

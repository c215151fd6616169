// Package manifests: the JSON description from which `veltrix-cli pack` builds a package.
// Data comes from files next to the manifest or inline (hex, text, fill, random). Names are
// written in UTF-8 and stored in the encoding their readers take them in (name_encoding.h): a
// country's third name and a voice set's second name as UTF-8, the others in the ANSI code page
// (GBK), where a name that the code page cannot hold is refused. "nameEncoding": "utf8" keeps
// the others in UTF-8 too, for packages that show how the readers cope with such bytes.
// The format is documented in README.md ("Package manifests").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "package/authoring/builder.h"

namespace kr::package {

struct ManifestResult {
  PackageContent content;
  std::string error;  // empty on success; names the manifest key that is wrong
  bool ok() const { return error.empty(); }
};

// `text` is the manifest's JSON; relative file names are taken from `baseDir`. Data files must be
// regular files. All the data together may come to at most maxDataBytes (by default what a
// package can hold, 4 GiB less a byte); more is refused before it is read or allocated.
ManifestResult parseManifest(const std::string& text, const std::filesystem::path& baseDir,
                             std::uint64_t maxDataBytes = UINT32_MAX);

// A top-level manifest key that another package module reads (camera data built from records,
// voice tables ...): it gets the key's value as JSON text and the directory of the manifest,
// fills the content, and returns an error text or "". Register it like a describer
// (describe.h): from a static initialiser in a source file of the program itself.
using ManifestExtension = std::function<std::string(
    const std::string& value, const std::filesystem::path& baseDir, PackageContent& content)>;
bool addManifestExtension(const std::string& key, ManifestExtension extension);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" as seconds since 1970-01-01 00:00 (no time zone).
bool parseDate(const std::string& text, std::uint32_t& seconds);
// The reverse, "YYYY-MM-DD HH:MM:SS".
std::string formatDate(std::uint32_t seconds);

}  // namespace kr::package

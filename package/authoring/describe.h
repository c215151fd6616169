// What `veltrix-cli inspect` shows of a package, as one JSON document: the trailer, every
// section with its outcome, the program entries and the list items. The text output is drawn
// from the same document, so both forms always agree.
//
// Other package modules add their own parts (camera data, voice tables) through
// addPackageDescriber: each describer gets the opened package and gives its part of the document.
//
// Documents and parts travel as JSON text, so that the JSON library stays inside this library
// and a program that only lists packages needs none of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "package/package.h"
#include "package/reader.h"

namespace kr::package {

// One document, written out both ways.
struct Listing {
  std::string json;   // indented by two spaces; every text in it is valid UTF-8
  std::string text;   // the human-readable listing
  std::string error;  // the document's "error": what could not be read; empty when all could
};

Listing describePackage(const UpdatePackage& package, const OpenReport& report);

// The part of the document under the describer's key, as JSON text, or an empty text when the
// package has nothing for it. Describers run in the order they were added.
// Register from a static initialiser in a source file of the program itself (for veltrix-cli,
// app/cli/*.cpp): an object file of a static library that nothing else refers to is not
// linked, and its initialisers would never run.
using PackageDescriber = std::function<std::string(const UpdatePackage& package)>;
bool addPackageDescriber(std::string key, PackageDescriber describer);

// A zero-terminated text from a fixed field that no reader decodes (the client block, a model
// code, a tool URL), as UTF-8: taken as UTF-8 when it is valid UTF-8, else as GBK (the ANSI code
// page). `encoding` is set to "ascii", "utf8" or "gbk". The names of the lists are not guessed
// at: the listing decodes each in the encoding its readers take it in (name_encoding.h).
std::string decodeName(std::string_view field, std::string* encoding = nullptr);

// Text for the part under `key`, which it gets as JSON text; parts without a renderer are
// listed as JSON. Call from a static initialiser.
using PartRenderer = std::function<std::string(const std::string& part)>;
bool addPartRenderer(std::string key, PartRenderer renderer);

}  // namespace kr::package

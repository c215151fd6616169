// Opening a package from any ByteSource, with a report of what became of each section: the
// form of `KR_Package_open` that the package tool and the tests use.
#pragma once

#include <array>
#include <string>

#include "package/package.h"
#include "package/sections.h"
#include "package/source.h"
#include "package/trailer.h"

namespace kr::package {

struct OpenReport {
  TrailerForm form = TrailerForm::current520;
  PackageTrailer trailer{};
  std::array<SectionStatus, KR_SECTION_COUNT> sections{};
  // The SHA-256 digest of the whole file (lower-case hex), when the opener took it; the package
  // tool lists it.
  std::string sha256;
};

// A new package, or null when the source has no valid trailer (or no memory for the record).
// The TEA sections of an enciphered package are deciphered on worker threads while the file is
// read (teaWorkersForOpen of them).
UpdatePackage* openPackage(ByteSource& file, OpenReport* report = nullptr);
// The same with a given number of deciphering workers; 0 deciphers on the calling thread.
UpdatePackage* openPackage(ByteSource& file, OpenReport* report, unsigned decipherWorkers);

// KR_Package_open with the report: what became of each section of the file.
UpdatePackage* openPackageFile(const char16_t* path, OpenReport* report);

// The trailer of the source; nothing when no form passes its checks.
std::optional<DecodedTrailer> readTrailer(ByteSource& file);

// The member that holds a blob section; null for the parsed and the unread sections.
DataBlob* blobMember(UpdatePackage& package, PackageSection section);
inline const DataBlob* blobMember(const UpdatePackage& package, PackageSection section) {
  return blobMember(const_cast<UpdatePackage&>(package), section);
}
// True for the sections that are TEA-enciphered when the magic says so.
bool isTeaSection(PackageSection section);
// True for the sections whose bytes are kept word-chain scrambled.
bool isScrambledSection(PackageSection section);

}  // namespace kr::package

/*
 * Builds an UpdatePackage from a byte source and later takes it apart again. The trailer is
 * decoded first; then an Opener walks kReadOrder, turns each section into a raw blob or a parsed
 * list, and notes the outcome in the report. In an enciphered package the TEA sections are
 * deciphered by workers while reading goes on, so a block may be stored in the record before its
 * bytes are final. Code that looks inside such a block has to wait for the workers first, and
 * openPackage waits once more before it returns.
 */
#include "package/package.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/reader.h"
#include "package/tea_workers.h"

namespace kr::package {
namespace {

using S = PackageSection;

constexpr std::uint32_t kListGrowStep = 16;
// Below this version the two Alt voice image sections count as absent even when the trailer gives
// them a size: version 4 skips them, version 5 reads them.
constexpr std::uint32_t kAltVoiceVersion = 5;

// The reading order of the sections.
constexpr PackageSection kReadOrder[] = {
    S::provinceMap,        S::bootImage,       S::programTable,  S::radarMute,         S::cameraDataCompact,
    S::voiceImage,         S::voiceImageAlt,   S::toolCopyHid,   S::toolCopyDisk,      S::displayData1,
    S::displayData3,       S::displayData2,    S::displayData4,  S::provincePacks,     S::voiceImageC,
    S::voiceImageCAlt,     S::cameraDataReady, S::voiceTableAlt, S::voiceTable,        S::cameraDataPlain,
    S::provincePacksPlain, S::namedVoices,     S::countryPacks,  S::countryPacksPlain, S::resourceTable,
};

SectionStatus dropped(const char* reason) {
  return {SectionOutcome::dropped, reason};
}

// Enciphered sections are read in pieces of this size, each handed to the deciphering workers
// as soon as it is in, so that deciphering runs while the rest of the file is read.
constexpr std::size_t kReadPieceBytes = 4 * TeaWorkers::kPieceBytes;

// Reads the section into `bytes`; every piece read goes to the workers when `workers` is given.
bool readPieces(ByteSource& file, SectionPair pair, std::uint8_t* bytes, TeaWorkers* workers) {
  if (workers == nullptr) return file.readAt(pair.offset, {bytes, pair.size});
  for (std::size_t done = 0; done < pair.size;) {
    // Pieces have to start on TEA's 8-byte block boundaries, counted from the section start,
    // because each is handed over separately; a cut inside a block would garble it. The last piece
    // is whatever remains.
    const std::size_t piece = std::min<std::size_t>(pair.size - done, kReadPieceBytes);
    // The offset is widened before the addition, so the sum cannot wrap where size_t has 32 bits.
    if (!file.readAt(std::uint64_t{pair.offset} + done, {bytes + done, piece})) return false;
    workers->decipher(bytes + done, piece);
    done += piece;
  }
  return true;
}

// The section's bytes in a new block, handed to `workers` for deciphering when given (they are
// deciphered once the workers are waited for). Null (with the reason) when the file does not
// hold them or no memory was available.
std::uint8_t* readSectionBytes(ByteSource& file, SectionPair pair, TeaWorkers* workers,
                               SectionStatus& status) {
  // Checked before allocating, so that a damaged size in the trailer does not request a huge
  // block.
  if (!file.holds(pair.offset, pair.size)) {
    status = dropped("runs past the end of the file");
    return nullptr;
  }
  auto* bytes = static_cast<std::uint8_t*>(KR_Mem_alloc(pair.size));
  if (bytes == nullptr) {
    status = dropped("no memory");
    return nullptr;
  }
  if (!readPieces(file, pair, bytes, workers)) {
    // The workers may still hold pieces of the block.
    if (workers != nullptr) workers->wait();
    KR_Mem_free(bytes);
    status = dropped("short read");
    return nullptr;
  }
  // Says that the bytes are in memory, not that they are deciphered: the workers may still be
  // writing to them.
  status = {SectionOutcome::read, ""};
  return bytes;
}

// Resetting the blob after the free keeps a second clear, such as KR_Package_free after
// KR_Package_clear, from freeing the block twice.
void emptyBlob(DataBlob& blob) {
  KR_Mem_free(blob.data);
  blob = {};
}

struct Opener {
  ByteSource& file;
  UpdatePackage& package;
  const PackageTrailer& trailer;
  TeaWorkers& workers;

  bool enciphered() const { return trailer.magic == KR_PACKAGE_MAGIC_ENCIPHERED; }
  // Null means that the section is taken as stored. Both conditions count: bootImage bypasses the
  // workers even in an enciphered package, and cameraDataPlain does so in one with another magic.
  TeaWorkers* workersFor(PackageSection section) {
    return enciphered() && isTeaSection(section) ? &workers : nullptr;
  }

  // The member is dereferenced unchecked, so a section that reaches this method needs a case in
  // blobMember. The old block is freed first; after a failure the member therefore stays empty.
  SectionStatus readBlob(PackageSection section, SectionPair pair) {
    DataBlob& blob = *blobMember(package, section);
    emptyBlob(blob);
    SectionStatus status;
    std::uint8_t* bytes = readSectionBytes(file, pair, workersFor(section), status);
    if (bytes == nullptr) return status;
    // The table can be checked at once because it is not a TEA section. If it became one, the
    // workers would have to be waited for here.
    if (section == S::resourceTable) {
      status = checkResourceTable({bytes, pair.size});
      if (status.outcome != SectionOutcome::read) {
        KR_Mem_free(bytes);
        return status;
      }
    }
    // The package owns the block from here on. The flag follows from the section, not from its
    // content: cameraDataCompact loses its TEA layer but is still word-chain scrambled, so it gets
    // 1.
    blob = {bytes, pair.size, isScrambledSection(section) ? 1u : 0u};
    return status;
  }

  // The section's bytes live only until the parser returns, so whatever the parser puts into the
  // list must be copied, not point into them.
  template <typename List, typename Parse>
  SectionStatus readList(PackageSection section, SectionPair pair, List& list, Parse parse) {
    SectionStatus status;
    std::uint8_t* bytes = readSectionBytes(file, pair, workersFor(section), status);
    if (bytes == nullptr) return status;
    // The list is taken apart as deciphered.
    if (workersFor(section) != nullptr) workers.wait();
    status = parse(std::span<const std::uint8_t>(bytes, pair.size), &list);
    KR_Mem_free(bytes);
    return status;
  }

  SectionStatus read(PackageSection section) {
    const SectionPair pair = pairOf(trailer, section);
    // Returning here also keeps zero-length allocations out of readSectionBytes.
    if (pair.size == 0) return {SectionOutcome::absent, ""};
    if ((section == S::voiceImageAlt || section == S::voiceImageCAlt) &&
        trailer.formatVersion < kAltVoiceVersion) {
      return {SectionOutcome::absent, "format version below 5"};
    }
    switch (section) {
      case S::programTable:
        KR_List_clear(package.programEntries, freeProgramEntry);
        return readProgramTable(file, pair, package.programEntries);
      case S::namedVoices:
        KR_List_clear(package.namedVoices, freeNamedVoice);
        return readNamedVoices(file, pair, package.namedVoices);
      case S::provincePacks:
        freeProvinceList(&package.provincePacks);
        return readList(section, pair, package.provincePacks, parseProvinceList);
      case S::provincePacksPlain:
        freeProvinceList(&package.provincePacksPlain);
        return readList(section, pair, package.provincePacksPlain,
                        [&](std::span<const std::uint8_t> bytes, ProvinceList* list) {
                          // Work that the parser leaves queued with the workers must not touch
                          // `bytes`, which readList frees right after the parse; the final wait in
                          // openPackage covers the rest.
                          return enciphered() ? parseProvinceListPlain(bytes, workers, list)
                                              : parseProvinceListPlain(bytes, nullptr, list);
                        });
      case S::countryPacks:
        freeCountryList(&package.countryPacks);
        return readList(section, pair, package.countryPacks, parseCountryList);
      case S::countryPacksPlain:
        freeCountryList(&package.countryPacksPlain);
        return readList(section, pair, package.countryPacksPlain, parseCountryList);
      default:
        return readBlob(section, pair);
    }
  }
};

}  // namespace

// A new blob section needs a case here: without one, readBlob would dereference null and
// KR_Package_clear would not free the block.
DataBlob* blobMember(UpdatePackage& p, PackageSection section) {
  switch (section) {
    case S::bootImage:
      return &p.bootImage;
    case S::radarMute:
      return &p.radarMute;
    case S::voiceImage:
      return &p.voiceImage;
    case S::cameraDataCompact:
      return &p.cameraDataCompact;
    case S::toolCopyHid:
      return &p.toolCopyHid;
    case S::voiceImageAlt:
      return &p.voiceImageAlt;
    case S::voiceImageC:
      return &p.voiceImageC;
    case S::voiceImageCAlt:
      return &p.voiceImageCAlt;
    case S::cameraDataReady:
      return &p.cameraDataReady;
    case S::displayData1:
      return &p.displayData1;
    case S::voiceTableAlt:
      return &p.voiceTableAlt;
    case S::cameraDataPlain:
      return &p.cameraDataPlain;
    case S::voiceTable:
      return &p.voiceTable;
    case S::toolCopyDisk:
      return &p.toolCopyDisk;
    case S::displayData2:
      return &p.displayData2;
    case S::displayData3:
      return &p.displayData3;
    case S::displayData4:
      return &p.displayData4;
    case S::resourceTable:
      return &p.resourceTable;
    case S::provinceMap:
      return &p.provinceMap;
    default:
      return nullptr;
  }
}

bool isTeaSection(PackageSection section) {
  switch (section) {
    case S::radarMute:
    case S::cameraDataCompact:
    case S::cameraDataReady:
    case S::cameraDataPlain:
    case S::provincePacks:
    case S::provincePacksPlain:
      return true;
    default:
      return false;
  }
}

// Nothing in the opening path descrambles these blobs; the result becomes DataBlob::scrambled. It
// is independent of isTeaSection, and the two camera sections listed here are in both.
bool isScrambledSection(PackageSection section) {
  switch (section) {
    case S::bootImage:
    case S::cameraDataCompact:
    case S::cameraDataReady:
    case S::displayData1:
    case S::displayData3:
      return true;
    default:
      return false;
  }
}

std::optional<DecodedTrailer> readTrailer(ByteSource& file) {
  const std::uint64_t size = file.size();
  // A file shorter than a trailer is read whole from offset 0; without the limit, the unsigned
  // size - tailSize would wrap.
  const std::uint64_t tailSize = size < KR_TRAILER_SIZE ? size : KR_TRAILER_SIZE;
  std::vector<std::uint8_t> tail(tailSize);
  if (!file.readAt(size - tailSize, tail)) return std::nullopt;
  return decodeTrailer(tail);
}

UpdatePackage* openPackage(ByteSource& file, OpenReport* report) {
  return openPackage(file, report, teaWorkersForOpen());
}

// Null means no trailer or no memory for the record. A dropped section does not fail the call and
// shows only in the report, so callers that need a certain section must check for it.
UpdatePackage* openPackage(ByteSource& file, OpenReport* report, unsigned decipherWorkers) {
  const std::optional<DecodedTrailer> decoded = readTrailer(file);
  if (!decoded) return nullptr;
  UpdatePackage* package = KR_Package_new();
  if (package == nullptr) return nullptr;
  const PackageTrailer& trailer = decoded->trailer;
  std::memcpy(package->clientId, trailer.clientId, sizeof package->clientId);
  package->formatVersion = trailer.formatVersion;
  package->magic = trailer.magic;
  OpenReport local;
  OpenReport& r = report != nullptr ? *report : local;
  r.form = decoded->form;
  r.trailer = trailer;
  // Sections missing from kReadOrder keep this text; the loop below overwrites the others.
  r.sections.fill({SectionOutcome::absent, "not read by this tool"});
  // Only an enciphered package has anything for the workers.
  const bool enciphered = trailer.magic == KR_PACKAGE_MAGIC_ENCIPHERED;
  TeaWorkers workers(teaKeyFromText(settings::kSectionKey), enciphered ? decipherWorkers : 0);
  Opener opener{file, *package, trailer, workers};
  for (PackageSection section : kReadOrder)
    r.sections[static_cast<std::size_t>(section)] = opener.read(section);
  // Blobs stored by readBlob may still be in work. Without this wait the caller could see
  // enciphered bytes, or free a block that a worker is writing to.
  workers.wait();
  return package;
}

bool MemorySource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!holds(offset, out.size())) return false;
  // An empty span may carry a null pointer, which memcpy does not allow even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

}  // namespace kr::package

UpdatePackage* KR_Package_new() {
  auto* package = static_cast<UpdatePackage*>(KR_Mem_alloc(sizeof(UpdatePackage)));
  if (package == nullptr) return nullptr;
  // Null pointers and zero counts are what KR_Package_clear relies on for members that were not
  // filled.
  std::memset(package, 0, sizeof *package);
  std::memset(package->clientId, 0xFF, sizeof package->clientId);
  package->programEntries = KR_List_new(kr::package::kListGrowStep, 0);
  package->namedVoices = KR_List_new(kr::package::kListGrowStep, 0);
  if (package->programEntries == nullptr || package->namedVoices == nullptr) {
    KR_Package_free(package);
    return nullptr;
  }
  return package;
}

UpdatePackage* KR_Package_openMemory(const void* data, std::size_t size) {
  // Null with size 0 passes as an empty source; null with a size is refused.
  if (data == nullptr && size != 0) return nullptr;
  kr::package::MemorySource source({static_cast<const std::uint8_t*>(data), size});
  return kr::package::openPackage(source);
}

int KR_Package_clear(UpdatePackage* package) {
  if (package == nullptr) return 0;
  using namespace kr::package;
  // Walks all section numbers; those without a blob member give null and are skipped, and the
  // lists are freed below.
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    if (DataBlob* blob = blobMember(*package, static_cast<PackageSection>(i))) emptyBlob(*blob);
  }
  KR_List_clear(package->programEntries, freeProgramEntry);
  KR_List_clear(package->namedVoices, freeNamedVoice);
  freeProvinceList(&package->provincePacks);
  freeProvinceList(&package->provincePacksPlain);
  freeCountryList(&package->countryPacks);
  freeCountryList(&package->countryPacksPlain);
  // A cleared record thus differs from a new one, whose id is all 0xFF. The format version and
  // magic keep their values.
  std::memset(package->clientId, 0, sizeof package->clientId);
  return 1;
}

void KR_Package_free(UpdatePackage* package) {
  if (package == nullptr) return;
  // Contents go first, then the list objects that clearing leaves in place, and last the record
  // through which they are reached.
  KR_Package_clear(package);
  KR_List_free(package->programEntries, kr::package::freeProgramEntry);
  KR_List_free(package->namedVoices, kr::package::freeNamedVoice);
  KR_Mem_free(package);
}

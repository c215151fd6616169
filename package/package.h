// UpdatePackage: an opened .dkr package in memory. Opening finds and checks the trailer at the
// end of the file, then reads every section it names into the record's members, deciphering
// and parsing them on the way. A damaged section leaves only its own member empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/list.h"
#include "package/program_entry.h"
#include "package/trailer.h"

struct DataStream;

// One section's bytes. `scrambled` = the bytes are in word-chain scrambled form: disk writers
// descramble them, HID devices descramble them themselves.
struct DataBlob {
  std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t scrambled;
};

// Names are zero-terminated 8-bit text (GBK or UTF-8); the last byte of every name field is
// always 0, whatever the file held.
struct ProvincePack {
  char name[50];
  std::uint32_t recordCount;
  std::uint8_t* records;  // recordCount * list recordSize bytes, owned; null when there are none
};

struct ProvinceList {
  std::uint32_t dataDate;    // seconds since 1970-01-01
  std::uint32_t recordSize;  // 12 for the compact list, from the header for the plain one
  std::uint32_t count;
  ProvincePack* items;  // owned, count items; null when the list is empty
};

struct CountryPack {
  char name1[50];
  char name2[50];
  char name3[100];
  std::uint32_t kind;
  std::uint32_t recordCount;
  std::uint8_t* records;
};

struct CountryList {
  std::uint32_t dataDate;
  std::uint32_t recordSize;
  std::uint32_t count;
  CountryPack* items;
};

struct NamedVoice {
  char name1[100];
  char name2[100];
  std::uint8_t kind;
  std::uint32_t dataOffset;  // from the start of the named-voice section
  std::uint32_t dataSize;    // 0 when the data could not be read
  std::uint8_t* data;        // a voice table, owned
};

struct UpdatePackage {
  std::uint8_t clientId[256];  // all 0xFF in a new record
  DataBlob bootImage;
  ObjectList* programEntries;  // ProgramEntry pointers, each owning its image
  DataBlob radarMute;
  DataBlob cameraDataCompact;
  DataBlob voiceImage;
  DataBlob voiceImageAlt;
  DataBlob voiceImageC;
  DataBlob voiceImageCAlt;
  DataBlob toolCopyHid;
  DataBlob toolCopyDisk;
  DataBlob displayData1;
  DataBlob displayData3;
  DataBlob displayData2;
  DataBlob displayData4;
  DataBlob cameraDataReady;
  DataBlob voiceTable;
  DataBlob voiceTableAlt;
  DataBlob cameraDataPlain;
  DataBlob resourceTable;
  DataBlob provinceMap;        // PNG picture, raw
  ProvinceList provincePacks;  // compact records, descrambled
  ProvinceList provincePacksPlain;
  CountryList countryPacks;
  CountryList countryPacksPlain;
  ObjectList* namedVoices;      // NamedVoice pointers
  std::uint32_t formatVersion;  // of the trailer, after conversion of older forms
  std::uint32_t magic;          // 0x12345679: the TEA sections were enciphered
};

// A new package from the file, or null when the file cannot be read or has no valid trailer.
UpdatePackage* KR_Package_open(const char16_t* path);
// The same over bytes already in memory (they are copied, not kept).
UpdatePackage* KR_Package_openMemory(const void* data, std::size_t size);
// A new empty record (client id all 0xFF, two empty lists), or null.
UpdatePackage* KR_Package_new();
void KR_Package_free(UpdatePackage* package);
// Frees every section and list item; client id becomes zero bytes. The lists themselves stay.
int KR_Package_clear(UpdatePackage* package);
// Reads and checks the trailer at the end of the stream, converts it to the 520-byte form and
// copies its client block into `clientId` (256 bytes, may be null). The stream position is
// left as it was. 1 on success.
int KR_Package_readTrailer(DataStream* stream, PackageTrailer* trailer, std::uint8_t* clientId);

namespace kr::package {

// Owns a package record and frees it with everything it holds.
struct PackageFree {
  void operator()(UpdatePackage* package) const { KR_Package_free(package); }
};
using PackagePtr = std::unique_ptr<UpdatePackage, PackageFree>;

}  // namespace kr::package

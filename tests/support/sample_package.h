// A sample package for the update tests and benchmarks: every section the HID run writes,
// camera data from the synthetic records over the 34 provinces, one program entry for a HID
// device, made with the package builder.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kr_settings.h"
#include "package/authoring/builder.h"
#include "package/authoring/camera_pack.h"
#include "package/authoring/camera_synth.h"
#include "package/voice.h"

namespace kr::test {

using kr::package::Bytes;
using kr::package::PackageContent;

// Describes a whole package as a PackageContent, ready for the builder, with contents that repeat
// from run to run. samplePackage() turns the switches in SampleOptions into sections, filling
// plain ones from pattern() and camera ones from synthetic records that raw12() or the blob
// builder encodes. In pattern(), i * 13 alone would repeat every 256 bytes; adding i >> 8 shifts
// each block by one, so with seed 1 byte 0 is 1 and byte 256 is 2. This makes data that lands a
// block too early or late show up.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
  return b;
}

// What goes into a sample package; every part can be left out.
struct SampleOptions {
  std::string model = "V701";
  std::uint32_t layoutKind = 1;
  bool boot = true;
  bool voice = true;
  bool radar = true;
  bool tool = true;
  bool display = true;
  bool resources = true;
  bool gps = true;
  bool provincePacks = false;
  bool countryPacks = false;
  std::uint32_t records = 2000;
  std::uint32_t voiceSize = 0x23456;
  // Named voice sets (second name, bytes of its one prompt): the entry then takes a named voice.
  std::vector<std::pair<std::string, std::uint32_t>> namedVoices;
  // May be left empty; otherwise it is called once, on the entry's fields after their defaults are
  // set.
  std::function<void(ProgramEntry&)> editEntry;
};

inline std::vector<kr::camera::PackItem> sampleProvinces(std::uint32_t records) {
  kr::camera::SyntheticOptions o;
  o.records = records;
  return kr::camera::syntheticProvinces(o);
}

// Packs the records back to back, each taking 12 + extraLength bytes: with extraLength 4, record 2
// starts at byte 32. No records give an empty result.
inline Bytes raw12(const std::vector<CameraRecord>& records, std::size_t extraLength = 0) {
  const std::size_t size = 12 + extraLength;
  Bytes out(records.size() * size);
  for (std::size_t i = 0; i < records.size(); ++i) {
    kr::camera::encodeRaw12(records[i], out.data() + size * i, extraLength);
  }
  return out;
}

inline PackageContent samplePackage(const SampleOptions& o) {
  PackageContent c;
  // The name must fit in clientId; its terminating zero is not copied.
  std::memcpy(c.clientId.data(), kr::settings::kClientName, std::strlen(kr::settings::kClientName));
  // Each section has its own seed, so two sections differ at every offset they share and a mix-up
  // is visible.
  if (o.boot) c.blobs[PackageSection::bootImage] = {pattern(0x2345, 1)};
  if (o.voice) c.blobs[PackageSection::voiceImage] = {pattern(o.voiceSize, 2)};
  if (o.radar) c.blobs[PackageSection::radarMute] = {pattern(0x1234, 3)};
  if (o.tool) c.blobs[PackageSection::toolCopyHid] = {pattern(0x3456, 4)};
  if (o.display) c.blobs[PackageSection::displayData1] = {pattern(0x1789, 5)};
  if (o.resources) c.resourceBlocks = std::vector<Bytes>{pattern(0x2800, 6), pattern(0x900, 7)};
  // Made once and used for both the compact blob and the province packs, so the two carry the same
  // records.
  const auto provinces = sampleProvinces(o.records);
  if (o.gps) {
    kr::camera::BlobOptions blob;
    blob.form = kr::camera::BlobForm::compact;
    Bytes bytes;
    std::string error;
    // On failure the caller gets an empty PackageContent, not the sections filled so far.
    if (!kr::camera::buildCameraBlob(kr::camera::flatten(provinces), blob, &bytes, &error)) return {};
    c.blobs[PackageSection::cameraDataCompact] = {bytes, true};
  }
  if (o.provincePacks) {
    kr::package::ProvinceListContent list;
    list.dataDate = 1700000000;
    for (const auto& item : provinces) list.items.push_back({item.name1, raw12(item.records)});
    c.provincePacks = list;
  }
  if (o.countryPacks) {
    kr::camera::SyntheticOptions so;
    // Whole-number division: the default 2000 gives 500, and fewer than 4 gives 0.
    so.records = o.records / 4;
    kr::package::CountryListContent list;
    list.dataDate = 1700000000;
    // Must agree with the raw12() call below: 12 bytes plus 4 extra make 16.
    list.recordSize = 16;
    for (const auto& item : kr::camera::syntheticCountries(so)) {
      list.items.push_back({item.name1, item.name2, item.name3, item.kind, raw12(item.records, 4)});
    }
    c.countryPacks = list;
  }
  if (!o.namedVoices.empty()) {
    kr::package::NamedVoicesContent voices;
    for (const auto& [name, size] : o.namedVoices) {
      const Bytes prompt = pattern(size, 9);
      voices.items.push_back({"set-" + name, name, 3, kr::voice::buildTableBytes(0, 0, 0, {{3, prompt}})});
    }
    c.namedVoices = voices;
  }
  kr::package::ProgramEntryContent entry;
  entry.fields = kr::package::programEntryWith(o.model, o.layoutKind);
  // A reference, so the changes below land in the entry itself. They must all come before the
  // entry is copied into the program table.
  ProgramEntry& e = entry.fields;

  e.plainCameraData = 0;
  e.readyCameraData = 0;
  e.namedVoice = o.namedVoices.empty() ? 0 : 1;
  e.regionFlagOff = 0;
  e.displayType = 1;
  e.serverSize = 0x1800;
  e.trackSize = 0x3000;
  e.modelVariant = 7;
  // Runs after the defaults so that a test can override any of them; the image is outside its
  // reach.
  if (o.editEntry) o.editEntry(e);
  entry.image = pattern(0x6789, 8);
  c.programTable = kr::package::ProgramTableContent{true, KR_PROGRAM_ENTRY_SIZE, {entry}};
  return c;
}

}  // namespace kr::test

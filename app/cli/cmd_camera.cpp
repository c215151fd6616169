// veltrix-cli camera: fixed-point data for packages and devices.
//   camera synth  -n N -o RECORDS.csv|json   synthetic records over the 34 provinces (and countries)
//   camera blob   RECORDS -o BLOB --form F   a camera blob in any header form
//   camera packs  RECORDS --dir DIR          province and country pack files plus a manifest
//   camera show   BLOB [--compact] [--scrambled] [--json]
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/device_options/path_arguments.h"
#include "camera_files.h"
#include "cli_memory.h"
#include "commands.h"
#include "exit_status.h"
#include "foundation/dir.h"
#include "package/authoring/camera_describe.h"
#include "package/authoring/camera_pack.h"
#include "package/authoring/camera_source.h"
#include "package/authoring/camera_synth.h"
#include "package/authoring/describe.h"
#include "platform/path.h"

namespace {

using kr::camera::ByteVector;

// Taken wide and checked by the command itself, so that a value out of range (a negative
// count, say) is refused as a mistake in the command line that names its option.
struct SynthOptions {
  std::int64_t records = 300000;
  std::int64_t countryRecords = 0;
  std::int64_t seed = 1;
  std::int64_t extraLength = 0;
  std::int64_t extraPercent = 0;
  std::string output;
};

// The flags that leave something out are stored as typed and turned round in blob(), where
// inlineExtras becomes extraTable = false and noBlockIndex becomes blockIndex = false.
struct BlobCommand {
  std::string records;
  std::string output;
  std::string form = "versioned1";
  std::string date;
  bool longForm = false;
  bool inlineExtras = false;
  bool noBlockIndex = false;
  bool headerBit3 = false;
  bool scramble = false;
  int extraLength = -1;  // -1: the longest extra text among the records
};

struct PacksCommand {
  std::string records;
  std::string dir;
  std::string date;
  // packs() refuses less than 9 here and less than 12 for countryRecordSize before it writes any
  // file.
  std::uint32_t plainRecordSize = 16;
  std::uint32_t countryRecordSize = 16;
  bool blobs = false;
};

struct ShowCommand {
  std::string path;
  bool compact = false;
  bool scrambled = false;
  bool json = false;
  std::size_t records = 5;
};

// The length is compared first because the subtraction is unsigned: a name shorter than the tail
// would otherwise wrap to a huge offset.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Loads the file and parses its text in one step, so callers only pass the failure on. loadFile
// has already reported its own errors; a parse error is printed here with the parser's text.
// longLayout must be settled before the call, as the parser needs it to lay out the records.
bool readSource(const char* command, const std::string& path, bool longLayout,
                kr::camera::RecordSource* out) {
  ByteVector bytes;
  if (!kr::cli::loadFile(command, path, &bytes)) return false;
  std::string error;
  if (!kr::camera::parseRecords(std::string(bytes.begin(), bytes.end()), longLayout, out, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// Empty text means the option was not given: it counts as success and leaves *date alone, so the
// caller's variable must already hold the value wanted by default.
bool dateOption(const char* command, const std::string& text, std::uint32_t* date) {
  if (text.empty()) return true;
  if (kr::camera::parseDate(text, date)) return true;
  std::fprintf(stderr, "%s: bad date \"%s\" (YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or seconds)\n", command,
               text.c_str());
  return false;
}

// What synth holds per record: the record, and its line of the CSV text, which may grow to twice
// its size while it is built.
constexpr std::uint64_t kCsvLineBytes = 128;
// Adding to the 64-bit constant keeps the sum in 64 bits. With 50 extra bytes a record costs
// sizeof(CameraRecord) + 2 * (128 + 50), that is 356 bytes on top of the record itself.
std::uint64_t synthBytesPerRecord(std::uint32_t extraLength) {
  return sizeof(CameraRecord) + 2 * (kCsvLineBytes + extraLength);
}

struct SynthRange {
  const char* option;
  std::int64_t SynthOptions::*value;
  std::int64_t least;
  std::int64_t most;
};

const SynthRange kSynthRanges[] = {
    {"-n/--records", &SynthOptions::records, 0, UINT32_MAX},
    {"--country-records", &SynthOptions::countryRecords, 0, UINT32_MAX},
    {"--seed", &SynthOptions::seed, 0, UINT32_MAX},
    {"--extra-length", &SynthOptions::extraLength, 0, 50},
    {"--extra-percent", &SynthOptions::extraPercent, 0, 100},
};

bool synthOptionsInRange(const SynthOptions& o) {
  for (const SynthRange& range : kSynthRanges) {
    const std::int64_t value = o.*range.value;
    if (value >= range.least && value <= range.most) continue;
    std::fprintf(stderr, "camera synth: %s takes a whole number from %lld to %lld, not %lld\n", range.option,
                 static_cast<long long>(range.least), static_cast<long long>(range.most),
                 static_cast<long long>(value));
    return false;
  }
  return true;
}

int synth(const SynthOptions& o) {
  if (!synthOptionsInRange(o)) return kr::cli::kExitCommandLine;
  const auto records = static_cast<std::uint64_t>(o.records + o.countryRecords);
  const auto extraLength = static_cast<std::uint32_t>(o.extraLength);
  if (!kr::cli::haveMemoryFor("camera synth", records * synthBytesPerRecord(extraLength),
                              (std::to_string(records) + " records").c_str())) {
    return 1;
  }
  kr::camera::SyntheticOptions options;
  options.records = static_cast<std::uint32_t>(o.records);
  options.seed = static_cast<std::uint32_t>(o.seed);
  options.extraLength = extraLength;
  options.extraPercent = static_cast<std::uint32_t>(o.extraPercent);
  const auto provinces = kr::camera::syntheticProvinces(options);
  std::vector<kr::camera::PackItem> countries;
  if (o.countryRecords > 0) {
    options.records = static_cast<std::uint32_t>(o.countryRecords);
    options.seed = static_cast<std::uint32_t>(o.seed) + 1;
    countries = kr::camera::syntheticCountries(options);
  }
  const std::string csv = kr::camera::recordsToCsv(provinces, countries);
  return kr::cli::saveFile("camera synth", o.output, csv.data(), csv.size()) ? 0 : 1;
}

int blob(const BlobCommand& o) {
  kr::camera::BlobOptions options;
  if (!kr::camera::blobFormFromName(o.form, &options.form)) {
    std::fprintf(
        stderr,
        "camera blob: unknown form \"%s\" (versioned1, versioned2, older-plain, compact, compact20)\n",
        o.form.c_str());
    return kr::cli::kExitCommandLine;
  }
  if (!dateOption("camera blob", o.date, &options.date)) return kr::cli::kExitCommandLine;
  // Compact blobs carry raw words: their records are laid out long unless the 20-byte form is
  // asked for 9-byte records.
  const bool longLayout = o.longForm || options.form == kr::camera::BlobForm::compact;
  kr::camera::RecordSource source;
  if (!readSource("camera blob", o.records, longLayout, &source)) return 1;
  const std::vector<CameraRecord> records = source.all();
  options.shortForm = !longLayout;
  options.extraLength =
      o.extraLength >= 0 ? static_cast<std::uint32_t>(o.extraLength) : kr::camera::longestExtra(records);
  options.extraTable = !o.inlineExtras;
  options.blockIndex = !o.noBlockIndex;
  options.headerBit3 = o.headerBit3;
  options.scrambleCompact = o.scramble;
  ByteVector bytes;
  std::string error;
  if (!kr::camera::buildCameraBlob(records, options, &bytes, &error)) {
    std::fprintf(stderr, "camera blob: %s\n", error.c_str());
    return 1;
  }
  return kr::cli::saveFile("camera blob", o.output, bytes.data(), bytes.size()) ? 0 : 1;
}

// The folder and the folders above it, when they are missing.
bool makeFolder(const std::string& dir) {
  if (dir.empty()) return true;
  const auto path = kr::cli::pathArgument("camera packs", dir);
  if (!path) return false;
  if (KR_Dir_createPath(path->c_str()) == 1) return true;
  std::fprintf(stderr, "camera packs: cannot make the folder %s\n", kr::cli::printableName(dir).c_str());
  return false;
}

// The four lists as manifest keys for `veltrix-cli pack`, each item's records in a file of its own.
int packs(const PacksCommand& o) {
  std::uint32_t date = 0;
  if (!dateOption("camera packs", o.date, &date)) return kr::cli::kExitCommandLine;
  if (o.plainRecordSize < 9 || o.countryRecordSize < 12) {
    std::fprintf(stderr, "camera packs: plain province records take at least 9 bytes, country records 12\n");
    return kr::cli::kExitCommandLine;
  }
  kr::camera::RecordSource source;
  if (!readSource("camera packs", o.records, true, &source)) return 1;
  const std::string dir = o.dir.empty() || endsWith(o.dir, "/") ? o.dir : o.dir + "/";
  if (!makeFolder(dir)) return 1;
  nlohmann::json manifest = nlohmann::json::object();
  int files = 0;
  auto writeRecords = [&](const std::vector<CameraRecord>& records, std::uint32_t size,
                          kr::camera::PackRecordForm form) -> std::string {
    const ByteVector bytes = kr::camera::encodePackRecords(records, size, form);
    const std::string name = "records_" + std::to_string(files++) + ".bin";
    return kr::cli::saveFile("camera packs", dir + name, bytes.data(), bytes.size()) ? name : std::string();
  };
  struct List {
    const char* key;
    bool country;
    std::uint32_t recordSize;
    kr::camera::PackRecordForm form;
  };
  const List lists[] = {
      {"provincePacks", false, 12, kr::camera::PackRecordForm::raw12},
      {"provincePacksPlain", false, o.plainRecordSize, kr::camera::PackRecordForm::coded9},
      {"countryPacks", true, o.countryRecordSize, kr::camera::PackRecordForm::raw12},
      {"countryPacksPlain", true, o.countryRecordSize, kr::camera::PackRecordForm::coded12},
  };
  for (const List& list : lists) {
    const auto& items = list.country ? source.countries : source.provinces;
    if (items.empty()) continue;
    nlohmann::json entry = {{"date", date}, {"items", nlohmann::json::array()}};
    if (std::string(list.key) != "provincePacks") entry["recordSize"] = list.recordSize;
    for (const kr::camera::PackItem& item : items) {
      const std::string file = writeRecords(item.records, list.recordSize, list.form);
      if (file.empty()) return 1;
      nlohmann::json j = {{"records", file}};
      if (list.country) {
        j["names"] = {kr::camera::nameAsUtf8(item.name1), kr::camera::nameAsUtf8(item.name2),
                      kr::camera::nameAsUtf8(item.name3)};
        j["kind"] = item.kind;
      } else {
        j["name"] = kr::camera::nameAsUtf8(item.name1);
      }
      entry["items"].push_back(j);
    }
    manifest[list.key] = entry;
  }
  if (o.blobs) {
    // Whole-data sections beside the packs; enciphered sections are whole TEA blocks.
    kr::camera::BlobOptions options;
    options.date = date;
    options.extraLength = kr::camera::longestExtra(source.all());
    nlohmann::json sections = nlohmann::json::object();
    for (const auto& [key, form] : {std::pair{"cameraDataPlain", kr::camera::BlobForm::versioned1},
                                    std::pair{"cameraDataCompact", kr::camera::BlobForm::compact}}) {
      options.form = form;
      ByteVector bytes;
      std::string error;
      if (!kr::camera::buildCameraBlob(source.all(), options, &bytes, &error)) {
        std::fprintf(stderr, "camera packs: %s\n", error.c_str());
        return 1;
      }
      bytes.resize((bytes.size() + 7) / 8 * 8, 0);
      const std::string name = std::string(key) + ".bin";
      if (!kr::cli::saveFile("camera packs", dir + name, bytes.data(), bytes.size())) return 1;
      sections[key] = name;
    }
    manifest["sections"] = sections;
  }
  const std::string text = manifest.dump(2) + "\n";
  return kr::cli::saveFile("camera packs", dir + "packs.json", text.data(), text.size()) ? 0 : 1;
}

int show(const ShowCommand& o) {
  ByteVector bytes;
  if (!kr::cli::loadFile("camera show", o.path, &bytes)) return 1;
  kr::camera::DescribeOptions options;
  options.coded = !o.compact;
  options.scrambled = o.scrambled;
  options.records = o.records;
  const kr::package::Listing listing = kr::camera::describeCameraBlob(bytes, options);
  if (!listing.error.empty()) {
    std::fprintf(stderr, "camera show: %s is no camera blob: %s\n", kr::cli::printableName(o.path).c_str(),
                 listing.error.c_str());
    return 1;
  }
  const std::string out = o.json ? listing.json + "\n" : listing.text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// `inspect` lists the camera sections and voice tables of a package with the rest.
const bool kInspectParts =
    kr::package::addPackageDescriber("cameraData", kr::camera::describePackageCameraData) &&
    kr::package::addPackageDescriber("voiceTables", kr::camera::describePackageVoiceTables) &&
    kr::package::addPartRenderer("cameraData", kr::camera::renderPackageCameraData) &&
    kr::package::addPartRenderer("voiceTables", kr::camera::renderPackageVoiceTables);

const kr::cli::CommandRegistration kCamera([](CLI::App& app) -> std::function<int()> {
  CLI::App* camera = app.add_subcommand("camera", "Make and show fixed-point (camera) data");
  camera->require_subcommand(1);

  auto s = std::make_shared<SynthOptions>();
  CLI::App* synthCmd =
      camera->add_subcommand("synth", "Write synthetic records over the 34 provinces as CSV");
  synthCmd->add_option("-n,--records", s->records, "province records in all");
  synthCmd->add_option("--country-records", s->countryRecords, "records for a few neighbouring countries");
  synthCmd->add_option("--seed", s->seed, "the same seed gives the same records");
  synthCmd->add_option("--extra-length", s->extraLength,
                       "extra bytes of the records that carry text (0..50)");
  synthCmd->add_option("--extra-percent", s->extraPercent, "share of records with text (0..100)");
  synthCmd->add_option("-o,--output", s->output, "the CSV file")->required();

  auto b = std::make_shared<BlobCommand>();
  CLI::App* blobCmd = camera->add_subcommand("blob", "Build a camera blob from CSV or JSON records");
  blobCmd->add_option("RECORDS", b->records, "CSV or JSON records")->required();
  blobCmd->add_option("-o,--output", b->output, "the blob file")->required();
  blobCmd->add_option("--form", b->form, "versioned1, versioned2, older-plain, compact or compact20");
  blobCmd->add_option("--date", b->date, "data date (YYYY-MM-DD[ HH:MM:SS] or seconds)");
  blobCmd->add_flag("--long", b->longForm, "12-byte records (the long layout) instead of 9-byte ones");
  blobCmd
      ->add_option("--extra-length", b->extraLength,
                   "extra bytes per record (default: the longest extra text)")
      ->check(CLI::Range(0, 50));
  blobCmd->add_flag("--inline-extras", b->inlineExtras, "extra bytes inside every record, not in a table");
  blobCmd->add_flag("--no-block-index", b->noBlockIndex, "leave out the block index");
  blobCmd->add_flag("--header-bit3", b->headerBit3, "set bit 3 of the versioned header's flags");
  blobCmd->add_flag("--scramble", b->scramble, "word-chain scramble a compact blob as devices receive it");

  auto p = std::make_shared<PacksCommand>();
  CLI::App* packsCmd =
      camera->add_subcommand("packs", "Write province and country pack files and packs.json");
  packsCmd->add_option("RECORDS", p->records, "CSV or JSON records")->required();
  packsCmd->add_option("--dir", p->dir, "output folder (made when missing)")->required();
  packsCmd->add_option("--date", p->date, "data date of the lists");
  packsCmd->add_option("--plain-record-size", p->plainRecordSize, "record size of the plain province list");
  packsCmd->add_option("--country-record-size", p->countryRecordSize, "record size of both country lists");
  packsCmd->add_flag("--blobs", p->blobs,
                     "also the whole-data sections cameraDataPlain and cameraDataCompact");

  auto v = std::make_shared<ShowCommand>();
  CLI::App* showCmd = camera->add_subcommand("show", "Show a camera blob: header, records, blocks, extras");
  showCmd->add_option("BLOB", v->path, "the blob file")->required();
  showCmd->add_flag("--compact", v->compact, "a compact blob (raw records) instead of a plain one");
  showCmd->add_flag("--scrambled", v->scrambled, "the blob is word-chain scrambled");
  showCmd->add_flag("--json", v->json, "print one JSON document");
  showCmd->add_option("--records", v->records, "how many records to decode");

  return [=] {
    if (synthCmd->parsed()) return synth(*s);
    if (blobCmd->parsed()) return blob(*b);
    if (packsCmd->parsed()) return packs(*p);
    return show(*v);
  };
});

}  // namespace

// The AIT session: its root, "info.bin" and the presence check.
#include "device/ait/session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/byte_order.h"
#include "foundation/datetime.h"
#include "foundation/heap_record.h"
#include "foundation/stream.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

constexpr std::uint32_t kAitLayoutKind = 3;
// 16 MiB, the size assumed from opening until KR_Ait_startTool replaces it with the one computed
// from the tool package.
constexpr std::uint32_t kAitFlashSize = 0x1000000;

// "info.bin", little-endian words from offset 0.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kModelCodeAt = 4;
constexpr std::size_t kModelVariantAt = 8;
constexpr std::size_t kDisplayDateAt = 12;
constexpr std::size_t kDisplaySizeAt = 16;
constexpr std::size_t kVoiceDateAt = 20;
constexpr std::size_t kVoiceSizeAt = 24;
constexpr std::size_t kRadarDateAt = 28;
constexpr std::size_t kRadarSizeAt = 32;
constexpr std::size_t kGpsDateAt = 36;
constexpr std::size_t kGpsSizeAt = 40;
constexpr std::size_t kClientNameAt = 44;
constexpr std::size_t kClientNameSize = 50;
// 44 + 50 = 94 bytes, the most that readInfoFile takes from the card.
constexpr std::size_t kInfoSize = kClientNameAt + kClientNameSize;

// The model codes as the records' little-endian words.
constexpr std::uint32_t codeWord(const char (&code)[5]) {
  // The first character lands in the lowest byte, as a little-endian load of the text would put
  // it: "RDJ1" becomes 0x314A4452.
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) word |= std::uint32_t{static_cast<std::uint8_t>(code[i])} << (8 * i);
  return word;
}

// The regional models of one device that all take the same program.
constexpr std::array<std::uint32_t, 8> kRegionalModels = {
    codeWord("RDJ1"), codeWord("RDJA"), codeWord("RDSC"), codeWord("RDCH"),
    codeWord("RDUK"), codeWord("RDJP"), codeWord("RDAS"), codeWord("RDUS"),
};
constexpr std::uint32_t kCommonModel = codeWord("RGGP");

std::uint32_t commonModelOf(std::uint32_t modelCode) {
  const bool regional =
      std::find(kRegionalModels.begin(), kRegionalModels.end(), modelCode) != kRegionalModels.end();
  return regional ? kCommonModel : modelCode;
}

// The day yyyymmdd as a version word: that day at 00:00 in seconds since 1970.
std::uint32_t versionOfDate(std::uint32_t yyyymmdd) {
  // Splits the decimal digits: 20240315 gives day 15, month 3, year 2024.
  DateTime day{};
  day.day = static_cast<std::uint8_t>(yyyymmdd % 100);
  day.month = static_cast<std::uint8_t>(yyyymmdd / 100 % 100);
  // A damaged word can yield a year up to 429496; capping it keeps the cast from wrapping round to
  // a plausible year.
  day.year = static_cast<std::uint16_t>(std::min<std::uint32_t>(yyyymmdd / 10000, UINT16_MAX));
  return KR_Time_toSeconds(&day);
}

// Reads the word at `at` into `field` only when the bytes hold all of it.
class InfoFields {
 public:
  explicit InfoFields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void word(std::size_t at, std::uint32_t& field) const {
    // A field cut off by the end of the file keeps its former value: with 42 bytes, the word at 40
    // would need 44 and is skipped.
    if (at + 4 <= bytes_.size()) field = kr::loadLe32(bytes_, at);
  }
  void date(std::size_t at, std::uint32_t& field) const {
    if (at + 4 <= bytes_.size()) field = versionOfDate(kr::loadLe32(bytes_, at));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

std::vector<std::uint8_t> readInfoFile(const std::u16string& path) {
  std::vector<std::uint8_t> bytes(kInfoSize);
  kr::StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  std::size_t got = 0;
  // A read may deliver less than asked for, so it is repeated until the buffer is full, the file
  // ends or an error comes. A file that cannot be opened gives an empty result.
  while (stream != nullptr && got < bytes.size()) {
    const std::int64_t n = KR_Stream_read(stream.get(), bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void sleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

MachineAit* KR_Ait_new(Machine* machine) {
  MachineAit* session = kr::newRecord<MachineAit>();
  if (session != nullptr) session->owner = machine;
  return session;
}

// Fails only on missing arguments or an overlong root, and then leaves the session and the machine
// unchanged. An absent or unusable "info.bin" does not fail it: the session still counts as
// connected, with the defaults set here.
int KR_Ait_open(const char16_t* root, MachineAit* session) {
  if (session == nullptr || session->owner == nullptr || root == nullptr || root[0] == 0) return 0;
  std::u16string folder(root);
  if (!kr::platform::isPathSeparator(folder.back())) folder += kr::platform::kPathSeparator;
  // A cut root would name another folder.
  if (folder.size() > KR_AIT_ROOT_MAX) return 0;
  session->root = std::move(folder);
  session->connected = 1;

  Machine& machine = *session->owner;
  machine.mainSetting.layoutKind = kAitLayoutKind;
  machine.mainSetting.flashSize = kAitFlashSize;
  // Must come before KR_Ait_readInfo, which copies only the name bytes present; otherwise the rest
  // of an earlier card's name would show behind a shorter one.
  std::memset(machine.clientAreas, 0, KR_CLIENT_AREA_SIZE);
  KR_Ait_readInfo(readInfoFile(kr::ait::inRoot(*session, KR_AIT_INFO_FILE)), &machine);
  return 1;
}

// Without the magic nothing in the machine changes. With it, a shortened file is still used as far
// as it reaches, field by field.
void KR_Ait_readInfo(std::span<const std::uint8_t> infoBin, Machine* machine) {
  if (machine == nullptr || infoBin.size() < kMagicAt + 4 ||
      kr::loadLe32(infoBin, kMagicAt) != KR_RECORD_MAGIC)
    return;
  MainSetting& s = machine->mainSetting;
  const InfoFields fields(infoBin);
  fields.word(kModelCodeAt, s.modelCode);
  fields.word(kModelVariantAt, s.modelVariant);
  fields.date(kDisplayDateAt, s.displayVersion);
  fields.word(kDisplaySizeAt, s.displaySize);
  fields.date(kVoiceDateAt, s.voiceVersion);
  fields.word(kVoiceSizeAt, s.voiceSize);
  fields.date(kRadarDateAt, s.radarVersion);
  fields.word(kRadarSizeAt, s.radarSize);
  fields.date(kGpsDateAt, s.gpsVersion);
  fields.word(kGpsSizeAt, s.gpsSize);
  if (infoBin.size() > kClientNameAt) {
    // Takes what is left of the file, at most 50 bytes: a file of 60 bytes gives 16. No terminator
    // is added.
    const auto name =
        infoBin.subspan(kClientNameAt, std::min(kClientNameSize, infoBin.size() - kClientNameAt));
    std::copy(name.begin(), name.end(), machine->clientAreas);
  }
  // Done last, on the code just read, so the rest of the program sees one model for all the
  // regional ones; other codes pass unchanged.
  s.modelCode = commonModelOf(s.modelCode);
}

// Waits for the settle time, then looks for the file by name only; neither its content nor the
// connected flag is involved.
int KR_Ait_checkPresence(MachineAit* session) {
  if (session == nullptr || session->root.empty()) return 0;
  sleepMs(session->timings.presenceSettleMs);
  return kr::platform::isRegularFile(kr::ait::inRoot(*session, KR_AIT_INFO_FILE)) ? 1 : 0;
}

std::u16string kr::ait::inRoot(const MachineAit& session, std::u16string_view name) {
  return session.root + std::u16string(name);
}

// The size is blocks * 512 less the 0x20000 reserved bytes: 32768 blocks give 16777216 - 131072 =
// 16646144. No value means that the count is negative, too small to cover the reserve, or too
// large for 32 bits.
std::optional<std::uint32_t> kr::ait::flashSizeOfBlocks(std::int64_t blocks) {
  constexpr std::int64_t kBlockSize = 512;
  constexpr std::int64_t kReserved = 0x20000;
  // Any int64 block count that passes here gives a product that fits: the bound comes first.
  if (blocks < 0 || blocks > (std::int64_t{UINT32_MAX} + kReserved) / kBlockSize) return std::nullopt;
  const std::int64_t size = blocks * kBlockSize - kReserved;
  // 256 blocks are exactly the reserve and give 0, which passes; 255 fall below it and are
  // refused.
  if (size < 0) return std::nullopt;
  return static_cast<std::uint32_t>(size);
}

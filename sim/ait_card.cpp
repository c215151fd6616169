/*
 * Builds the fixed-size "info.bin" record and, separately, takes a packed output file apart into
 * named data files. Writing encodes the whole record in memory before it goes to disk. Reading
 * loads the whole file, checks its mark and walks the rest with a Reader: an entry count, then a
 * length and name and a length and data for each entry. The Reader remembers a failed read, so the
 * walk is judged once, after the loop.
 */
#include "sim/ait_card.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/byte_order.h"

namespace kr::sim {
namespace {

// "info.bin": the magic, the four-character model code, nine words, the client name.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kModelCodeAt = 4;
constexpr std::size_t kModelCodeSize = 4;
// Nine four-byte words from 8 end at 8 + 36 = 44, where the client name starts, so adding a word
// moves kClientNameAt and the total of 94.
constexpr std::size_t kWordsAt = 8;
constexpr std::size_t kClientNameAt = 44;
constexpr std::size_t kClientNameSize = 50;
constexpr std::size_t kInfoSize = kClientNameAt + kClientNameSize;
constexpr std::array<char, 8> kOutputMark = {'K', 'R', 'A', 'I', 'T', 'S', 'D', '1'};

// Reads the stand-in's words and names front to back; any read past the end spoils it.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint32_t word() {
    if (!has(4)) return 0;
    const std::uint32_t value = kr::loadLe32(bytes_.data() + at_);
    at_ += 4;
    return value;
  }
  std::vector<std::uint8_t> take(std::uint32_t length) {
    if (!has(length)) return {};
    std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
    at_ += length;
    return out;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  // at_ never passes the end, so the subtraction cannot wrap. Once ok_ is false it stays false,
  // and later reads give 0 or no bytes.
  bool has(std::size_t length) {
    ok_ = ok_ && length <= bytes_.size() - at_;
    return ok_;
  }
  // Held by reference, so the vector must outlive the Reader.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<std::uint8_t> encodeAitInfo(const AitInfo& info) {
  // The record is laid out at its final size: the words by offset, the code and the name
  // cut to their fields.
  std::vector<std::uint8_t> out(kInfoSize, 0);
  kr::storeLe32(out, kMagicAt, info.magic);
  std::copy_n(info.modelCode.begin(), std::min(kModelCodeSize, info.modelCode.size()),
              out.begin() + kModelCodeAt);
  std::size_t at = kWordsAt;
  // List order is file order: modelVariant lands at 8, displayDate at 12 and gpsSize at 40.
  for (std::uint32_t word : {info.modelVariant, info.displayDate, info.displaySize, info.voiceDate,
                             info.voiceSize, info.radarDate, info.radarSize, info.gpsDate, info.gpsSize}) {
    kr::storeLe32(out, at, word);
    at += 4;
  }
  // A shorter name leaves zeros behind it; one of 50 bytes or more fills the field with no closing
  // zero.
  std::copy_n(info.clientName.begin(), std::min(kClientNameSize, info.clientName.size()),
              out.begin() + kClientNameAt);
  return out;
}

bool writeAitCard(const std::filesystem::path& root, const AitInfo& info) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  std::ofstream file(root / "info.bin", std::ios::binary | std::ios::trunc);
  const std::vector<std::uint8_t> bytes = encodeAitInfo(info);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out buffered write errors before the result is taken; a failed open shows
  // in the same stream state.
  return static_cast<bool>(file.flush());
}

std::optional<std::map<std::string, std::vector<std::uint8_t>>> readStandInOutput(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (bytes.size() < kOutputMark.size() || !std::equal(kOutputMark.begin(), kOutputMark.end(), bytes.begin()))
    return std::nullopt;
  const std::vector<std::uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(kOutputMark.size()),
                                       bytes.end());
  Reader reader(body);
  std::map<std::string, std::vector<std::uint8_t>> files;
  const std::uint32_t count = reader.word();
  // A damaged, huge count ends at the first read past the end, because that clears ok().
  for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
    const std::vector<std::uint8_t> name = reader.take(reader.word());
    std::vector<std::uint8_t> data = reader.take(reader.word());
    // When a name repeats, the later entry replaces the earlier one.
    files[std::string(name.begin(), name.end())] = std::move(data);
  }
  // Bytes left over after the last entry also make the file invalid.
  if (!reader.ok() || !reader.atEnd()) return std::nullopt;
  return files;
}

std::filesystem::path standInDownloadTool() {
  return std::filesystem::path(KR_SIM_WINDOWS_DIR) / "DownloadTool.exe";
}

}  // namespace kr::sim

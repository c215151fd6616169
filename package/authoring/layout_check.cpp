#include "package/authoring/layout_check.h"

#include "package/camera_bytes.h"
#include "package/camera_data.h"

namespace kr::camera {
namespace {

constexpr std::uint32_t kCompactMarker = 0xFFFFFFFFu;
constexpr std::uint64_t kVersionedHeader = 36;
constexpr std::uint64_t kOlderPlainHeader = 16;
constexpr std::uint64_t kCompact20Header = 20;
constexpr std::uint64_t kCompactHeader = 8;
constexpr std::uint64_t kBlockEntry = 16;
constexpr std::uint64_t kVoiceHeader = 16;
constexpr std::uint64_t kVoiceEntry = 10;

const char* const kTooShort = "the blob is too short for its header";

// What a blob's header says about the parts that follow it.
struct Announced {
  std::uint64_t headerSize = 0;
  std::uint64_t recordsStart = 0;
  std::uint64_t count = 0;
  std::uint64_t recordSize = 0;
  std::uint64_t width = 12;      // bytes of one record without its extra bytes
  std::uint64_t blockTable = 0;  // 0: none
  std::uint64_t extraTable = 0;  // where the extra table starts, when there is one
  bool extraTableGiven = false;  // the header names its place (it does not merely follow)
  std::uint32_t version = 0;
};

std::uint32_t wordAt(std::span<const std::uint8_t> blob, std::uint64_t at) {
  return loadLe32(blob.data() + at);
}

bool isShortSize(std::uint64_t size) {
  return size == 9 || size == 13;
}

// False when the blob is too short for the header that its first words select.
bool announced(std::span<const std::uint8_t> blob, bool coded, Announced& a) {
  if (blob.size() < 4) return false;
  const std::uint32_t first = wordAt(blob, 0);
  if (first == 1 || first == 2) {
    if (blob.size() < kVersionedHeader) return false;
    a.version = first;
    a.headerSize = kVersionedHeader;
    a.count = wordAt(blob, 12);
    a.recordSize = wordAt(blob, 16);
    a.width = (wordAt(blob, 20) & 2) != 0 ? 9 : 12;
    a.recordsStart = wordAt(blob, 24);
    a.blockTable = wordAt(blob, 28);
    a.extraTable = wordAt(blob, 32);
    a.extraTableGiven = a.extraTable != 0;
    return true;
  }
  if (coded) {
    if (blob.size() < kOlderPlainHeader) return false;
    a.headerSize = kOlderPlainHeader;
    a.recordSize = wordAt(blob, 8);
    a.count = wordAt(blob, 12);
  } else if (blob.size() >= 8 && wordAt(blob, 4) == kCompactMarker) {
    if (blob.size() < kCompact20Header) return false;
    a.headerSize = kCompact20Header;
    a.recordSize = wordAt(blob, 12);
    a.count = wordAt(blob, 16);
  } else {
    if (blob.size() < kCompactHeader) return false;
    a.headerSize = kCompactHeader;
    a.recordSize = 12;
    a.count = wordAt(blob, 4);
  }
  a.width = isShortSize(a.recordSize) ? 9 : 12;
  a.recordsStart = a.headerSize;
  a.extraTable = a.recordsStart + a.count * a.recordSize;
  return true;
}

std::string pastTheEnd(std::span<const std::uint8_t> blob) {
  return "past the end of the " + std::to_string(blob.size()) + "-byte blob";
}

std::string recordsProblem(std::span<const std::uint8_t> blob, const Announced& a) {
  if (a.recordsStart < a.headerSize) {
    return "the header puts the records at byte " + std::to_string(a.recordsStart) + ", inside the " +
           std::to_string(a.headerSize) + "-byte header";
  }
  if (a.recordsStart > blob.size()) {
    return "the header puts the records at byte " + std::to_string(a.recordsStart) + ", " + pastTheEnd(blob);
  }
  if (a.count == 0) return "";
  if (a.recordSize < a.width) {
    return "the header gives a record size of " + std::to_string(a.recordSize) + " bytes, less than the " +
           std::to_string(a.width) + " of a record";
  }
  const std::uint64_t length = a.count * a.recordSize;
  if (length > blob.size() - a.recordsStart) {
    return "the header announces " + std::to_string(a.count) + " records of " + std::to_string(a.recordSize) +
           " bytes from byte " + std::to_string(a.recordsStart) + " (" + std::to_string(length) +
           " bytes), " + pastTheEnd(blob);
  }
  return "";
}

std::string blockTableProblem(std::span<const std::uint8_t> blob, const Announced& a) {
  if (a.blockTable == 0) return "";
  if (a.blockTable + 4 > blob.size()) {
    return "the header puts the block table at byte " + std::to_string(a.blockTable) + ", " +
           pastTheEnd(blob);
  }
  const std::uint64_t blocks = wordAt(blob, a.blockTable);
  if (blocks * kBlockEntry > blob.size() - a.blockTable - 4) {
    return "the block table at byte " + std::to_string(a.blockTable) + " announces " +
           std::to_string(blocks) + " blocks, " + pastTheEnd(blob);
  }
  return "";
}

std::string extraTableProblem(std::span<const std::uint8_t> blob, const Announced& a) {
  const std::string at = std::to_string(a.extraTable);
  if (!a.extraTableGiven && a.version != 0) return "";
  const bool inside = a.extraTable + 12 <= blob.size();
  if (!inside || wordAt(blob, a.extraTable) != kCameraTableMagic) {
    // After the records of an older form, a table is there only when its magic is.
    if (!a.extraTableGiven) return "";
    return inside ? "there is no extra table at byte " + at + ", where the header puts it"
                  : "the header puts the extra table at byte " + at + ", " + pastTheEnd(blob);
  }
  const std::uint64_t entries = wordAt(blob, a.extraTable + 4);
  const std::uint64_t entrySize = wordAt(blob, a.extraTable + 8);
  if (entrySize < 4) {
    return "the extra table at byte " + at + " has entries of " + std::to_string(entrySize) +
           " bytes, less than the 4 of a record number";
  }
  const std::uint64_t first = a.extraTable + (a.version == 1 ? 16 : 12);
  if (first > blob.size() || entries * entrySize > blob.size() - first) {
    return "the extra table at byte " + at + " announces " + std::to_string(entries) + " entries of " +
           std::to_string(entrySize) + " bytes, " + pastTheEnd(blob);
  }
  return "";
}

}  // namespace

std::string cameraBlobProblem(std::span<const std::uint8_t> blob, bool coded) {
  Announced a;
  if (!announced(blob, coded, a)) return kTooShort;
  std::string problem = recordsProblem(blob, a);
  if (problem.empty()) problem = blockTableProblem(blob, a);
  if (problem.empty()) problem = extraTableProblem(blob, a);
  return problem;
}

std::string voiceTableProblem(std::span<const std::uint8_t> table) {
  if (table.size() < kVoiceHeader) return "too short for the voice table header";
  const std::string end = "past the end of the " + std::to_string(table.size()) + "-byte table";
  const std::uint64_t count = wordAt(table, 12);
  if (count * kVoiceEntry > table.size() - kVoiceHeader) {
    return "the header announces " + std::to_string(count) + " prompts, whose entries reach " + end;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table.data() + kVoiceHeader + i * kVoiceEntry;
    const std::uint64_t size = loadLe32(entry + 2);
    const std::uint64_t offset = loadLe32(entry + 6);
    if (offset > table.size() || size > table.size() - offset) {
      return "prompt " + std::to_string(i) + " (id " + std::to_string(loadLe16(entry)) + ") has " +
             std::to_string(size) + " bytes at byte " + std::to_string(offset) + ", " + end;
    }
  }
  return "";
}

}  // namespace kr::camera

// Reading a compact blob that is still word-chain scrambled, as packages hold cameraDataCompact.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory.h"
#include "package/camera_bytes.h"
#include "package/camera_data.h"
#include "package/cipher.h"

namespace kr::camera {
namespace {

constexpr std::uint32_t kCompactHeader = 8;
constexpr std::uint32_t kRawRecord = 12;
// Records descrambled at a time: a whole number of words and of records.
constexpr std::uint32_t kPieceRecords = 4096;

// Forms other than the writer's own 8-byte header are rare: they are read from a plain copy.
bool readFromCopy(std::span<const std::uint8_t> blob, CameraDataSet& set, TypeFilter filter) {
  std::unique_ptr<std::uint8_t, void (*)(void*)> copy(static_cast<std::uint8_t*>(KR_Mem_alloc(blob.size())),
                                                      KR_Mem_free);
  if (copy == nullptr) return false;
  std::memcpy(copy.get(), blob.data(), blob.size());
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(copy.get(), blob.size());
  return readBlob({copy.get(), blob.size()}, set, filter, false);
}

}  // namespace

bool readScrambledCompact(std::span<const std::uint8_t> blob, CameraDataSet& set, TypeFilter filter) {
  KR_CameraData_clearSet(&set);
  if (blob.size() < kCompactHeader) return false;
  std::uint8_t header[kCompactHeader];
  std::memcpy(header, blob.data(), sizeof header);
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(header, sizeof header);
  const std::uint32_t first = loadLe32(header);
  const std::uint32_t declared = loadLe32(header + 4);
  if (first == 1 || first == 2 || declared == 0xFFFFFFFFu) return readFromCopy(blob, set, filter);

  set.version = 0;
  set.blockIndex = 0;
  set.headerBit3 = 1;
  set.date = first;
  set.recordSize = kRawRecord;
  set.shortForm = 0;
  const std::uint64_t available = (blob.size() - kCompactHeader) / kRawRecord;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, available));
  bool ok = reserveRecords(set, count);
  std::vector<std::uint8_t> piece;
  for (std::uint32_t done = 0; ok && done < count;) {
    const std::uint32_t n = std::min(kPieceRecords, count - done);
    const std::uint8_t* from = blob.data() + kCompactHeader + std::size_t{done} * kRawRecord;
    piece.assign(from, from + std::size_t{n} * kRawRecord);
    KR_WordChain_descramble(piece.data(), piece.size());
    ok = decodeRecords(piece, kRawRecord, set, n, {}, false, false, 12);
    done += n;
  }
  // The extra table follows the declared records; the chain has just passed exactly those.
  const std::uint64_t tableStart = kCompactHeader + std::uint64_t{declared} * kRawRecord;
  bool found = false;
  if (ok && declared == count && tableStart < blob.size()) {
    piece.assign(blob.begin() + static_cast<std::ptrdiff_t>(tableStart), blob.end());
    KR_WordChain_descramble(piece.data(), piece.size());
    ok = readExtraTable(piece, set, 0, found);
  }
  if (!ok) {
    KR_CameraData_clearSet(&set);
    return false;
  }
  if (!found) set.extraLength = 0;
  dropDisallowed(set, filter);
  return true;
}

}  // namespace kr::camera

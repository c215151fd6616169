// The camera data functions that take a device's program entry as filter, and the scrambled
// compact writer.
#include "package/camera_data.h"
#include "package/cipher.h"
#include "package/program_entry.h"

namespace kr::camera {

// The filter only borrows the entry's mask, so the mask must outlive it. A null entry gives a null
// mask, which lets every type through.
TypeFilter filterOf(const ProgramEntry* entry) {
  return TypeFilter{entry != nullptr ? entry->typeMask : nullptr};
}

}  // namespace kr::camera

int KR_CameraData_decodeRecords(const std::uint8_t* data, std::uint32_t recordSize, CameraDataSet* set,
                                std::uint32_t count, const ProgramEntry* filter, int coded, int unscramble) {
  // Null data is accepted only together with a count of 0.
  if (set == nullptr || (data == nullptr && count > 0)) return 0;
  // The caller must supply count times recordSize readable bytes. The cast comes first so that the
  // product is formed in size_t.
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(count) * recordSize);
  return kr::camera::decodeRecords(bytes, recordSize, *set, count, kr::camera::filterOf(filter), coded != 0,
                                   unscramble != 0, set->shortForm != 0 ? 9 : 12)
             ? 1
             : 0;
}

int KR_CameraData_readBlob(const std::uint8_t* blob, CameraDataSet* set, std::uint32_t size,
                           const ProgramEntry* filter, int coded) {
  if (set == nullptr) return 0;
  // A null blob becomes an empty span, whatever size was passed.
  if (blob == nullptr) size = 0;
  return kr::camera::readBlob(std::span<const std::uint8_t>(blob, size), *set, kr::camera::filterOf(filter),
                              coded != 0)
             ? 1
             : 0;
}

std::uint8_t* KR_CameraData_writeCompact(CameraDataSet* set, std::uint32_t* size) {
  if (set == nullptr || size == nullptr) return nullptr;
  *size = 0;
  std::uint8_t* data = kr::camera::writeCompactUnscrambled(*set, size);
  if (data == nullptr) return nullptr;
  // The reset must precede the scramble, which then covers the finished buffer in place.
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(data, *size);
  return data;
}

// Camera blobs are outside input: every header form, read coded and raw (and raw while still
// scrambled), with and without a type filter, then written back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/memory.h"
#include "package/camera_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CameraDataSet* set = KR_CameraData_newSet();
  if (set == nullptr) return 0;
  std::uint8_t mask[16];
  std::memset(mask, 0x5A, sizeof mask);
  const std::span<const std::uint8_t> blob(data, size);
  for (int variant = 0; variant < 4; ++variant) {
    const bool coded = (variant & 1) != 0;
    const kr::camera::TypeFilter filter{(variant & 2) != 0 ? mask : nullptr};
    if (!kr::camera::readBlob(blob, *set, filter, coded)) continue;
    std::uint32_t written = 0;
    KR_Mem_free(KR_CameraData_writePlain(set, &written));
    KR_Mem_free(KR_CameraData_writeCompact(set, &written));
  }
  // The same bytes as a compact section still word-chain scrambled, as packages hold it.
  for (int variant = 0; variant < 2; ++variant) {
    const kr::camera::TypeFilter filter{variant != 0 ? mask : nullptr};
    if (!kr::camera::readScrambledCompact(blob, *set, filter)) continue;
    std::uint32_t written = 0;
    KR_Mem_free(KR_CameraData_writeCompact(set, &written));
  }
  // Pack records of any size and count, read as far as the bytes go.
  if (size >= 2) {
    const std::uint32_t recordSize = data[0];
    KR_CameraData_clearSet(set);
    set->shortForm = data[1] & 1;
    kr::camera::decodeRecords(blob.subspan(2), recordSize, *set, 0xFFFFFFFFu, {}, (data[1] & 2) != 0,
                              (data[1] & 4) != 0, set->shortForm != 0 ? 9 : 12);
  }
  KR_CameraData_freeSet(set);
  return 0;
}

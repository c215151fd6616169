/*
 * Recognises a card by reading the first four bytes of its marker file and comparing them with the
 * record magic as a little-endian word.
 */
#include "device/ait/recognise.h"

#include <array>
#include <string>

#include "device/disk_scan.h"
#include "device/records.h"
#include "foundation/byte_order.h"
#include "foundation/stream.h"

bool KR_Ait_holdsMarker(const char16_t* root) {
  if (root == nullptr) return false;
  const std::u16string path = kr::device::inVolumeRoot(root, u"info.bin");
  kr::StreamPtr file(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  std::array<std::uint8_t, 4> head{};
  // A file shorter than four bytes fails here, before its partly filled buffer could be compared.
  if (file == nullptr ||
      KR_Stream_read(file.get(), head.data(), head.size()) != static_cast<std::int64_t>(head.size())) {
    return false;
  }
  return kr::loadLe32(head.data()) == KR_RECORD_MAGIC;
}

int KR_Ait_recogniseVolume(const char* /*vendor*/, const char16_t* root, int /*claim*/, VolumeMatch* out) {
  if (!KR_Ait_holdsMarker(root)) return 0;
  // Filled only on a match; a null out still gets the answer.
  if (out != nullptr) *out = VolumeMatch{KR_DISK_KIND_AIT, VolumeUse::kConnect};
  return 1;
}

#include "device/hid/firmware.h"

#include <array>
#include <cstring>

#include "device/hid/session.h"
#include "device/word_chain.h"
#include "foundation/byte_order.h"
#include "foundation/heap_record.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "package/package.h"

namespace {

// The source name of this module's trace lines.
constexpr char kSource[] = "KR_MachineHid";

}  // namespace

int KR_MachineHid_writeBoot(const UpdatePackage* package, MachineHid* session) {
  if (package == nullptr) return 1;
  const DataBlob& boot = package->bootImage;
  if (boot.size > KR_HID_BOOT_MAX) return 1;
  KR_Log_print(kSource, __LINE__, "KR_MachineHid_writeBoot", "write boot data[0x%X][0x%X]",
               KR_HID_BOOT_ADDRESS, boot.size);
  return KR_MachineHid_writeBlock(boot.scrambled != 0, boot.size, session, KR_HID_BOOT_ADDRESS, boot.data, 0)
             ? 0
             : 1;
}

int KR_MachineHid_writeProgram(MachineHid* session, const UpdatePackage* package) {
  // A missing session or owner counts as a failed write, while a package without a usable image
  // gives its own code below.
  if (session == nullptr || session->owner == nullptr) return KR_PROGRAM_WRITE_FAILED;
  const ProgramEntry* entry = KR_Package_findProgram(package, KR_FlashMap_layoutKind(session->currentMap),
                                                     session->owner->mainSetting.modelCode);
  if (entry == nullptr || entry->image == nullptr || entry->imageSize == 0) return KR_PROGRAM_NOT_IN_PACKAGE;

  // The flag record describes the image as the device stores it, descrambled.
  const kr::device::PlainBytes plain(std::span<const std::uint8_t>(entry->image, entry->imageSize),
                                     entry->imageScrambled != 0);
  // The plain bytes serve the sum alone; the image write at the end sends entry->image in its
  // stored form.
  if (!plain.ok()) return KR_PROGRAM_NO_MEMORY;
  const std::uint32_t plainSum = KR_Mem_byteSum(plain.bytes().data(), entry->imageSize);
  std::array<std::uint8_t, 12> flag{};
  // The storing order is magic, size, sum, four little-endian bytes each, which fills the 12 bytes
  // exactly.
  kr::storeLe32(&flag[0], KR_RECORD_MAGIC);
  kr::storeLe32(&flag[4], entry->imageSize);
  kr::storeLe32(&flag[8], plainSum);

  KR_Log_print(kSource, __LINE__, "KR_MachineHid_writeProgram", "write app flag data[0x%X][0x%X]",
               KR_HID_PROGRAM_FLAG_ADDRESS, static_cast<unsigned>(flag.size()));
  // A failed flag write returns here, before any of the image has gone out.
  if (!KR_MachineHid_writeBlock(0, static_cast<std::uint32_t>(flag.size()), session,
                                KR_HID_PROGRAM_FLAG_ADDRESS, flag.data(), 1)) {
    return KR_PROGRAM_WRITE_FAILED;
  }
  KR_Log_print(kSource, __LINE__, "KR_MachineHid_writeProgram", "write app data[0x%X][0x%X]",
               KR_HID_PROGRAM_ADDRESS, entry->imageSize);
  return KR_MachineHid_writeBlock(entry->imageScrambled != 0, entry->imageSize, session,
                                  KR_HID_PROGRAM_ADDRESS, entry->image, 1)
             ? 0
             : KR_PROGRAM_WRITE_FAILED;
}

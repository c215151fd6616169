/*
 * Chooses the program image that suits a device and sends boot and program images through
 * KR_MachineHid_writeBlock. writeProgram gets its entry from findProgram, sums the plain bytes of
 * the image, then writes a 12-byte flag record followed by the image. writeBoot needs no lookup
 * and sends the package's boot image in one call. No state is kept here between calls; both
 * writers work on the package and session they are given and return 0 or an error code.
 */
#include "device/firmware_interim.h"

#include <cstring>

#include "device/le_bytes.h"
#include "device/machine_hid.h"
#include "device/record_alloc.h"
#include "device/word_chain.h"
#include "foundation/list.h"
#include "foundation/log.h"
#include "foundation/memory.h"

namespace kr::device {
namespace {

constexpr int kAnyKind = -1;

// Folds kind 0 into 1, so the two compare as equal; other values, -1 among them, pass unchanged.
int normalisedKind(int kind) { return kind == 0 ? 1 : kind; }

}  // namespace

const ProgramEntry* findProgram(const UpdatePackage* package, int layoutKind, std::uint32_t modelCode) {
  if (package == nullptr || package->programEntries == nullptr) return nullptr;
  const std::uint32_t count = package->programEntries->count;
  if (count == 0) return nullptr;
  const int wanted = normalisedKind(layoutKind);
  auto kindMatches = [wanted](const ProgramEntry* e) {
    return wanted == kAnyKind || normalisedKind(static_cast<int>(e->layoutKind)) == wanted;
  };
  auto at = [package](std::uint32_t i) { return static_cast<const ProgramEntry*>(KR_List_get(package->programEntries, i)); };
  // A lone entry is judged by its kind only, so it is found even when modelCode is 0. With several
  // entries a model code of 0 cannot choose between them and the result is null.
  if (count == 1) {
    const ProgramEntry* only = at(0);
    return only != nullptr && kindMatches(only) ? only : nullptr;
  }
  if (modelCode == 0) return nullptr;
  const std::uint32_t model703R = kr::package::modelCodeWord("703R");
  const std::uint32_t model703J = kr::package::modelCodeWord("703J");
  for (std::uint32_t i = 0; i < count; ++i) {
    const ProgramEntry* e = at(i);
    if (e == nullptr || !kindMatches(e)) continue;
    if (e->modelCode == modelCode) return e;
    // The substitution runs one way: a 703J device is not given a 703R image. Entries are tried in
    // list order and the first match is returned.
    if (modelCode == model703R && e->modelCode == model703J) return e;
  }
  return nullptr;
}

}  // namespace kr::device

namespace kr::device {
namespace {

constexpr int kWriteFailed = 1;
constexpr int kNoMemory = 6;
constexpr int kNoImage = 7;

}  // namespace

int writeBoot(const UpdatePackage* package, MachineHid* session) {
  // The size is tested before anything is sent; an image of exactly KR_HID_BOOT_MAX bytes still
  // passes.
  if (package == nullptr || package->bootImage.size > KR_HID_BOOT_MAX) return kWriteFailed;
  const DataBlob& boot = package->bootImage;
  KR_Log_print("KR_MachineHid", __LINE__, "KR_MachineHid_writeBoot", "write boot data[0x%X][0x%X]",
               KR_HID_BOOT_ADDRESS, boot.size);
  return KR_MachineHid_writeBlock(static_cast<int>(boot.scrambled), boot.size, session, KR_HID_BOOT_ADDRESS,
                                  boot.data, 0)
             ? 0
             : kWriteFailed;
}

int writeProgram(MachineHid* session, const UpdatePackage* package) {
  if (session == nullptr || session->owner == nullptr) return kNoImage;
  const ProgramEntry* entry = findProgram(package, session->secondMap, session->owner->mainSetting.modelCode);
  if (entry == nullptr || entry->image == nullptr || entry->imageSize == 0) return kNoImage;
  std::uint32_t sum = 0;
  if (entry->imageScrambled != 0) {
    // Descrambling works in place, so it runs on a copy: the package's image has to stay
    // scrambled, because the final write sends it as stored together with its imageScrambled
    // value.
    MemBlock copy(entry->imageSize);
    if (!copy) return kNoMemory;
    std::memcpy(copy.data(), entry->image, entry->imageSize);
    descrambleFresh(copy.data(), entry->imageSize);
    sum = KR_Mem_byteSum(copy.data(), entry->imageSize);
  } else {
    sum = KR_Mem_byteSum(entry->image, entry->imageSize);
  }
  // Little-endian words at offsets 0, 4 and 8: magic, image size, byte sum. A size of 0x1234 is
  // stored as 34 12 00 00.
  std::uint8_t flagRecord[12];
  putLe32(flagRecord, KR_RECORD_MAGIC);
  putLe32(flagRecord + 4, entry->imageSize);
  putLe32(flagRecord + 8, sum);
  KR_Log_print("KR_MachineHid", __LINE__, "KR_MachineHid_writeProgram", "write app flag data[0x%X][0x%X]",
               KR_HID_PROGRAM_FLAG_ADDRESS, 12u);
  // When the flag record fails the image is not sent; the code returned is the same as for a
  // failed image write.
  if (!KR_MachineHid_writeBlock(0, sizeof flagRecord, session, KR_HID_PROGRAM_FLAG_ADDRESS, flagRecord, 1)) {
    return kWriteFailed;
  }
  KR_Log_print("KR_MachineHid", __LINE__, "KR_MachineHid_writeProgram", "write app data[0x%X][0x%X]",
               KR_HID_PROGRAM_ADDRESS, entry->imageSize);
  return KR_MachineHid_writeBlock(static_cast<int>(entry->imageScrambled), entry->imageSize, session,
                                  KR_HID_PROGRAM_ADDRESS, entry->image, 1)
             ? 0
             : kWriteFailed;
}

}  // namespace kr::device

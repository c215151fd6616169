#include "disk/firmware.h"

#include <algorithm>
#include <array>

#include "device/word_chain.h"
#include "disk/firmware_chip_maker.h"
#include "disk/jieli/flashing_lock.h"
#include "disk/link.h"
#include "foundation/byte_order.h"
#include "foundation/heap_record.h"
#include "foundation/log.h"
#include "foundation/stream.h"

namespace {

bool isContainer(const std::uint8_t* image, std::uint32_t size) {
  return size >= 4 && kr::loadLe32(image) == KR_RECORD_MAGIC;
}

bool sendImage(MachineDisk& session, DataStream* file, std::span<const std::uint8_t> image) {
  std::array<std::uint8_t, 4> size{};
  for (int i = 0; i < 4; ++i) size[i] = static_cast<std::uint8_t>(image.size() >> (8 * (3 - i)));
  if (!kr::disk::sendWhole(session, file, DISK_CMD_PROGRAM_SIZE, size)) return false;
  std::uint8_t runningXor = 0;
  while (!image.empty()) {
    const std::size_t taken = KR_MachineDisk_sendFrame(DISK_CMD_PROGRAM_DATA, image.data(), &session, file,
                                                       image.size(), &runningXor);
    if (taken == 0) return false;
    image = image.subspan(taken);
  }
  const std::array<std::uint8_t, 1> end = {runningXor};
  return kr::disk::sendWhole(session, file, DISK_CMD_PROGRAM_END, end);
}

int writeByFamily(MachineDisk& session, const UpdatePlan& plan, const std::uint8_t* image,
                  std::uint32_t size) {
  if (session.chipFamily == KR_DISK_CHIP_WL82) {
    if (isContainer(image, size)) {
      KR_LOG("WL82 program image is a file container: not written");
      return KR_DISK_PROGRAM_NOT_RAW;
    }
    return KR_Disk_writeProgramFrames(image, &session, size);
  }
  const KR_DiskProgramWriter writer = KR_MachineDisk_chipMakerWriter(session.chipFamily);
  return writer != nullptr ? writer(&session, &plan, image, size) : KR_DISK_PROGRAM_TOOL_MISSING;
}

}  // namespace

int KR_Disk_writeProgramFrames(const std::uint8_t* image, MachineDisk* session, std::uint32_t size) {
  const kr::device::FlashingLockGuard flashing;
  if (image == nullptr || size == 0) return KR_DISK_PROGRAM_EMPTY;
  if (session == nullptr) return KR_DISK_PROGRAM_FAILED;
  kr::StreamPtr file(kr::disk::openFrameFile(*session));
  if (file == nullptr) return KR_DISK_PROGRAM_FAILED;
  KR_LOG("write program frames[%u]", size);
  return sendImage(*session, file.get(), std::span<const std::uint8_t>(image, size)) ? KR_DISK_PROGRAM_OK
                                                                                     : KR_DISK_PROGRAM_FAILED;
}

int KR_MachineDisk_writeProgram(MachineDisk* session, const UpdatePlan* plan) {
  if (session == nullptr || plan == nullptr) return KR_DISK_PROGRAM_FAILED;
  const DataBlob& program = plan->program;
  int result = KR_DISK_PROGRAM_EMPTY;
  if (program.data != nullptr && program.size != 0) {
    const kr::device::PlainBytes plain(std::span<const std::uint8_t>(program.data, program.size),
                                       program.scrambled != 0);
    result = plain.ok() ? writeByFamily(*session, *plan, plain.bytes().data(), program.size)
                        : KR_DISK_PROGRAM_NO_MEMORY;
  }
  session->busy = 0;
  return result;
}

#include "disk/chip_maker_writers.h"

#include "disk/program_writers.h"
#include "foundation/log.h"

namespace {

int flashingProgramMissing(MachineDisk* session, const UpdatePlan* /*plan*/, const std::uint8_t* /*image*/,
                           std::uint32_t size) {
  KR_LOG("the chip maker's flashing program is not available: chip family %d, image of %u bytes not written",
         session != nullptr ? session->chipFamily : 0, size);
  return KR_DISK_PROGRAM_TOOL_MISSING;
}

struct ChipWriter {
  int chipFamily;
  KR_DiskProgramWriter write;
};

constexpr ChipWriter kChipMakerWriters[] = {
    {KR_DISK_CHIP_AC690X, flashingProgramMissing},
    {KR_DISK_CHIP_BR25, flashingProgramMissing},
};

}  // namespace

KR_DiskProgramWriter KR_MachineDisk_chipMakerWriter(int chipFamily) {
  for (const ChipWriter& entry : kChipMakerWriters) {
    if (entry.chipFamily == chipFamily) return entry.write;
  }
  return nullptr;
}

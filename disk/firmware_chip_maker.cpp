#include "disk/firmware_chip_maker.h"

#include "disk/firmware.h"
#include "disk/jieli/runs.h"

namespace {

int runAc690x(MachineDisk* session, const UpdatePlan* plan, const std::uint8_t* image, std::uint32_t size) {
  return KR_Jl_runAc690x(image, session, plan, size, nullptr);
}

int runBr25(MachineDisk* session, const UpdatePlan* plan, const std::uint8_t* image, std::uint32_t size) {
  return KR_Jl_runBr25(size, session, plan, image, nullptr);
}

struct ChipWriter {
  int chipFamily;
  KR_DiskProgramWriter write;
};

constexpr ChipWriter kChipMakerWriters[] = {
    {KR_DISK_CHIP_AC690X, runAc690x},
    {KR_DISK_CHIP_BR25, runBr25},
};

}  // namespace

KR_DiskProgramWriter KR_MachineDisk_chipMakerWriter(int chipFamily) {
  for (const ChipWriter& entry : kChipMakerWriters) {
    if (entry.chipFamily == chipFamily) return entry.write;
  }
  return nullptr;
}

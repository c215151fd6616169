// An AIT card whose "info.bin" holds whatever the input says (any length, marked or not):
// connecting it must end with a result, never a crash, and what it reads stays inside the
// Machine's records.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/ait/family.h"
#include "device/machine.h"
#include "scratch_root.h"

namespace {

namespace fs = std::filesystem;

const fs::path& root() {
  static const kr::fuzz::ScratchRoot folder("veltrix-fuzz-ait-");
  return folder.path();
}

int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = root();
  std::ofstream(folder / "info.bin", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_Ait_family());
  KR_Machine_setAccept(machine, acceptAll, nullptr);
  const std::u16string rootText = folder.u16string();
  if (KR_Machine_connect(machine, KR_MACHINE_KIND_AIT, nullptr, rootText.c_str(), nullptr) != 1)
    __builtin_trap();
  if (machine->mainSetting.layoutKind != 3) __builtin_trap();
  KR_Machine_free(machine);
  return 0;
}

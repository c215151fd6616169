// Voice tables are outside input: read, filter by a closed-down entry and write back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory.h"
#include "package/voice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  ProgramEntry entry;
  KR_ProgramEntry_setDefaults(&entry);
  std::memset(entry.typeMask, 0xA5, sizeof entry.typeMask);
  std::memset(entry.voiceMask10000, 0x3C, sizeof entry.voiceMask10000);
  std::uint32_t filteredSize = 0;
  std::uint8_t* filtered =
      KR_Voice_filterTable(data, static_cast<std::uint32_t>(size), &entry, &filteredSize);
  if (filtered != nullptr) {
    // What the filter writes must read back.
    std::uint32_t again = 0;
    KR_Mem_free(KR_Voice_filterTable(filtered, filteredSize, &entry, &again));
    if (again != filteredSize) __builtin_trap();
  }
  KR_Mem_free(filtered);
  return 0;
}

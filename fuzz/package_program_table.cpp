// The program table parser over a section that fills the whole input.
#include <cstddef>
#include <cstdint>

#include "package/sections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  kr::package::MemorySource source({data, size});
  ObjectList* entries = KR_List_new(16, 0);
  (void)kr::package::readProgramTable(source, {0, static_cast<std::uint32_t>(size)}, entries);
  KR_List_free(entries, kr::package::freeProgramEntry);
  return 0;
}

// The resource table check.
#include <cstddef>
#include <cstdint>

#include "package/sections.h"

// Runs the check on the raw input; its verdict is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kr::package::checkResourceTable({data, size});
  return 0;
}

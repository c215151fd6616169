// The trailer reader over the last bytes of any file.
#include <cstddef>
#include <cstdint>

#include "package/trailer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kr::package::decodeTrailer({data, size});
  return 0;
}

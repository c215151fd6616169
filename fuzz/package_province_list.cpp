// The compact province list parser.
#include <cstddef>
#include <cstdint>

#include "package/sections.h"

// Starts from a zeroed list and frees it whatever the parser returned, so failed parses are
// covered too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProvinceList list{};
  (void)kr::package::parseProvinceList({data, size}, &list);
  kr::package::freeProvinceList(&list);
  return 0;
}

// The country list parser (both country lists share it).
#include <cstddef>
#include <cstdint>

#include "package/sections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CountryList list{};
  (void)kr::package::parseCountryList({data, size}, &list);
  kr::package::freeCountryList(&list);
  return 0;
}

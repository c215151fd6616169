// The plain province list parser, with its per-item decipher step.
#include <cstddef>
#include <cstdint>

#include "kr_settings.h"
#include "package/sections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kr::package::TeaKey key = kr::package::teaKeyFromText(kr::settings::kSectionKey);
  ProvinceList list{};
  (void)kr::package::parseProvinceListPlain({data, size}, size % 2 == 0 ? &key : nullptr, &list);
  kr::package::freeProvinceList(&list);
  return 0;
}

// Opening a package from memory: any bytes give a package or none, never a crash.
#include <cstddef>
#include <cstdint>

#include "package/authoring/describe.h"
#include "package/package.h"
#include "package/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::package::MemorySource source({data, size});
  kr::package::OpenReport report;
  UpdatePackage* package = kr::package::openPackage(source, &report);
  // The listing must hold up too: every text in it is valid UTF-8 whatever the package held
  // (its JSON is written out strictly, so a text that is not would throw).
  if (package != nullptr) (void)kr::package::describePackage(*package, report);
  KR_Package_free(package);
  return 0;
}

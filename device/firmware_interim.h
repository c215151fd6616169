// The program lookup and the boot and program writes that the update run needs, in the form
// the HID session will offer them; the run calls only these, so that moving over to the
// session's own calls touches this file alone.
//
// Lookup: entries of the two HID flash maps are shared, a lone entry serves every model of its
// kind, and a 703R device also takes a 703J image.
#pragma once

#include <cstdint>

#include "package/package.h"

struct MachineHid;

namespace kr::device {

// `layoutKind` -1 stands for any kind. Null when the package has nothing for the device.
const ProgramEntry* findProgram(const UpdatePackage* package, int layoutKind, std::uint32_t modelCode);

// 0 on success, 1 when the image is too large or its write failed.
int writeBoot(const UpdatePackage* package, MachineHid* session);
// 0 on success; 1 a write failed; 6 no working memory; 7 no program image for the device.
int writeProgram(MachineHid* session, const UpdatePackage* package);

}  // namespace kr::device

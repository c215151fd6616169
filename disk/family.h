// The JieLi disk family's entry of the device-family table: the disk session's operations
// behind the kind-independent ones of the Machine (kind 0, layout kinds 2, 4 and 5), the
// recognition of its volumes by their vendor texts (disk/recognise.h), and the start-up
// housekeeping of its flashing runs' folders. Its devices keep settings and offer the GPS-only
// run.
#pragma once

#include "device/device_family.h"

const DeviceFamily* KR_MachineDisk_family();

// The presence check without its wait: a busy device is present (and marked so), otherwise the
// root must still be a JieLi disk that shows "set.dat". Used by the family's check after it
// waited for the system to settle.
int KR_MachineDisk_isPresent(void* session);

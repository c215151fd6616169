// The device families of this program, registered in one list: the front object installs all
// of them in its Machine, hands them the removable volumes and the system's HID interfaces in
// this order, and the start-up and shut-down housekeeping asks each of them. The one place above
// the device library that names a family; adding a family means adding it here.
#pragma once

#include "device/family_list.h"

namespace kr::ui {

// HID, then the JieLi disk family, then AIT: the order in which a volume is recognised (a disk
// that calls itself the maker's disk-mode device is never taken for another family's; the AIT
// marker file counts only on a disk whose vendor text no family claims).
FamilyList deviceFamilies();

}  // namespace kr::ui

// A list of device families in the order the program registers them (ui/device_families.h): a
// removable volume is offered to them in this order, a device is looked for in it, and the
// process's housekeeping asks each of them. The operations below only walk the list; what each
// family does is its table's (device/device_family.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/device_family.h"

using FamilyList = std::span<const DeviceFamily* const>;

// Installs every family of the list in the Machine (one per kind; a later one of the same kind
// replaces an earlier one).
void KR_Families_install(Machine* machine, FamilyList families);
// Every family's start-up housekeeping; the first working folder that one of them made, or empty.
std::u16string KR_Families_startUp(FamilyList families);
// Every family's shut-down housekeeping (DeviceFamily::shutDown).
void KR_Families_shutDown(FamilyList families, int programEnds);
// The first family whose devices are found outside volumes and that found one connects it: 1
// when a device was found, whether or not it then connected.
int KR_Families_connectFirst(FamilyList families, Machine* machine);
// The device the user named by its path, connected by the first family that takes named
// devices: 1 when it is connected.
int KR_Families_connectNamed(FamilyList families, Machine* machine, const char16_t* path);
// Whether a device interface with these USB ids belongs to one of the families.
bool KR_Families_ownInterface(FamilyList families, std::uint16_t vendorId, std::uint16_t productId);

// The family that a removable volume belongs to, and what it made of the volume.
struct VolumeRecognition {
  const DeviceFamily* family;  // null: the volume is none of the families'
  VolumeMatch match;
};

// Offers the volume at `root`, whose disk tells `vendor`, to the families in order (see
// DeviceFamily::recogniseVolume for `claim`); the first that recognises it has it.
VolumeRecognition KR_Families_recogniseVolume(FamilyList families, const char* vendor, const char16_t* root,
                                              int claim);

// The AIT family's entry of the device-family table: the AIT session's operations behind the
// kind-independent ones of the Machine (kind 2, layout kind 3). The front object hands it to its
// Machine. Every plan stops with 512 ("flashing program not ready") until the session has the
// DownloadTool running; the tool package handed to takeToolFolder starts it.
#pragma once

#include "device/device_family.h"

const DeviceFamily* KR_Ait_family();

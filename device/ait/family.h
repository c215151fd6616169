// The AIT family's entry of the device-family table: the AIT session's operations behind the
// kind-independent ones of the Machine (kind 2, layout kind 3), the recognition of its cards by
// their marker file (device/ait/recognise.h), and the housekeeping of the DownloadTool's windows
// and folders at start and end. Its devices have no settings and no GPS-only run; they take the
// tool package. Every plan stops with 512 ("flashing program not ready") until the session has the
// DownloadTool running; the tool package handed to takeToolFolder starts it.
#pragma once

#include "device/device_family.h"

const DeviceFamily* KR_Ait_family();

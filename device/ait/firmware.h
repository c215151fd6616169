// The AIT family's flashing program: AIT's window program "DownloadTool.exe", started from the
// unpacked tool package (only from the private temporary folder and only when its digest is
// trusted or consented to), its window found and hidden, and closed again at start and exit.
#pragma once

#include "device/ait/session.h"

inline constexpr char16_t KR_AIT_TOOL_PROGRAM[] = u"DownloadTool.exe";
inline constexpr char16_t KR_AIT_TOOL_INI[] = u"DiskInfo.ini";
inline constexpr char16_t KR_AIT_CODE_FOLDER[] = u"CodeRes";
// Two blanks before the version: the program's own title.
inline constexpr char16_t KR_AIT_TOOL_TITLE[] = u"AIT DownloadTool  4.2.4.3";
inline constexpr int KR_AIT_PATH_BOX = 1039;
inline constexpr int KR_AIT_START_BUTTON = 1038;

// Sets the tool up from the unpacked tool package `folder` (inside the private temporary
// folder): the flash size from "DiskInfo.ini", the data start from the "CodeRes" files, and the
// DownloadTool started (when its program may run) and its window found and hidden. 1/0.
int KR_Ait_startTool(const char16_t* folder, MachineAit* session);
int KR_Ait_toolReady(const MachineAit* session);

// Closes every top-level window titled as the DownloadTool; only while such programs can be
// running at all, so that it never starts the Windows runner.
void KR_Ait_closeToolWindows();
// Deletes the tool folders that KR_Ait_startTool took, with everything in them: at exit.
void KR_Ait_removeToolFolders();

// What the program does before its main window appears and after it has gone: the JieLi working
// folders and key file in the temporary folder, the timer service, and the AIT DownloadTool's
// windows closed at start and at exit (its tool folder deleted at exit).
#pragma once

#include <string>

#include "disk/jieli/runs.h"

// Returns 1. The working folder that it made (with a trailing separator; empty when the
// temporary folder cannot be had) goes to `workingFolder` when given: it is the program's.
int KR_Ui_startup(std::u16string* workingFolder = nullptr);
void KR_Ui_shutdown();

namespace kr::ui {

inline constexpr const char16_t* kWorkingFolderName = KR_JL_BR25_FOLDER;

}  // namespace kr::ui

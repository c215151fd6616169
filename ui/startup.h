// What the program does before its main window appears and after it has gone: the JieLi working
// folders and key file in the temporary folder, the timer service, the downloads allowed again,
// and the AIT DownloadTool's windows closed at start and at exit (its tool folder deleted at exit).
#pragma once

#include <string>

#include "disk/jieli/runs.h"

// Returns 1.
int KR_Ui_startup();
// The program is ending: a download still under way stops at its next progress report.
void KR_Ui_shutdown();

namespace kr::ui {

inline constexpr const char16_t* kWorkingFolderName = KR_JL_BR25_FOLDER;

// The working folder with a trailing separator, once KR_Ui_startup has made it; empty before or
// when the temporary folder cannot be had.
std::u16string workingFolder();

}  // namespace kr::ui

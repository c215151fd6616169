// What the program does before its main window appears and after it has gone: the timer service,
// the downloads allowed again, and every device family's start-up and shut-down housekeeping
// (ui/device_families.h), one of which makes the program's working folder in the temporary
// folder.
#pragma once

#include <string>

// Returns 1.
int KR_Ui_startup();
// The program is ending: a download still under way stops at its next progress report.
void KR_Ui_shutdown();

namespace kr::ui {

// The working folder with a trailing separator, once KR_Ui_startup has made it; empty before or
// when the temporary folder cannot be had.
std::u16string workingFolder();

}  // namespace kr::ui

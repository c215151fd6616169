// What the program does before its main window appears and after it has gone: the timer service
// and every device family's start-up and shut-down housekeeping (ui/device_families.h), one of
// which makes the program's working folder in the temporary folder.
#pragma once

#include <string>

// Returns 1. The working folder that it made (with a trailing separator; empty when the
// temporary folder cannot be had) goes to `workingFolder` when given: it is the program's.
int KR_Ui_startup(std::u16string* workingFolder = nullptr);
// The program is ending: the families' foreign programs are closed and what they left goes.
void KR_Ui_shutdown();

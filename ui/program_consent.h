// The two askers of consent for a chip maker's program that no trust list names
// (device/program_trust.h): the window asks the user in message boxes, the command line allows
// exactly the digests given with --trust-program.
#pragma once

#include <string>
#include <vector>

#include "device/program_trust.h"

namespace kr::ui {

class MainView;

// User value: the MainView (as a MainView*). Asks whether to run the program (是/否), then whether to
// remember it.
int KR_Ui_askProgramConsent(void* view, const ProgramFacts* facts, int* remember);

// The digests allowed for this run, each 64 hexadecimal digits (any case), and the programs
// refused meanwhile (each once), which the command line names after the run's outcome with the
// ways to allow them.
struct DigestConsent {
  std::vector<std::string> digests;
  std::vector<ProgramFacts> refused = {};
};
// User value: a DigestConsent. Never remembers; a program it does not allow is noted in
// `refused`.
int KR_Ui_consentByDigests(void* consent, const ProgramFacts* facts, int* remember);

}  // namespace kr::ui

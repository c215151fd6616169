// Which chip makers' programs may run. A program runs when the SHA-256 digest of its file is on
// the trust list installed with the tool or on the user's own list (in the user's configuration
// folder), or when the user consents for this run; otherwise it is refused with a reason.
#pragma once

#include <cstdint>
#include <string>

struct Machine;

// What the user is shown when asked to allow a program.
struct ProgramFacts {
  std::u16string name;  // file name, no folder
  std::uint64_t size;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// Asked for a program on neither list: non-zero allows this run; setting *remember keeps the
// digest in the user's list as well.
using KR_ProgramConsentCallback = int (*)(void* user, const ProgramFacts* facts, int* remember);

// Installs the consent asker of the Machine's runs (the window asks the user, the command line
// checks its --trust-program digests). Without one every unlisted program is refused.
void KR_Machine_setProgramConsent(Machine* machine, KR_ProgramConsentCallback consent, void* user);

// 1 when the program at `path` may run now; 0 otherwise, with `reason` (when given) saying why in
// words for the log and the message.
int KR_Trust_allowProgram(Machine* machine, const char16_t* path, std::u16string* reason);

// What `veltrix-cli update` tells besides its progress and outcome: the messages of the device
// families (KR_Process_tellUser) on standard error, each on a line of its own, and the chip
// makers' programs that the run was not allowed to run. Such a refusal is named once, after the
// run's outcome, with the two ways to allow the program; a family's message that only repeats it
// is left out.
#pragma once

#include <string>
#include <vector>

#include "terminal_progress.h"
#include "ui/program_consent.h"

namespace kr::cli {

class RunMessages {
 public:
  // Becomes the process's message sink for its lifetime; `trustedDigests` are the run's
  // --trust-program digests.
  RunMessages(TerminalProgress& terminal, std::vector<std::string> trustedDigests);
  ~RunMessages();
  RunMessages(const RunMessages&) = delete;
  RunMessages& operator=(const RunMessages&) = delete;

  // The consent asker's user value, for KR_Ui_consentByDigests.
  kr::ui::DigestConsent* consent() { return &consent_; }
  // Names each program the run refused, with the ways to allow it; false when there was none.
  bool printRefusedPrograms() const;

 private:
  static void tell(void* self, const char16_t* text);
  bool repeatsARefusal(const std::string& text) const;

  TerminalProgress& terminal_;
  kr::ui::DigestConsent consent_;
};

}  // namespace kr::cli

#include "run_messages.h"

#include <algorithm>
#include <cstdio>

#include "app/device_options/path_arguments.h"
#include "foundation/process.h"
#include "platform/codepage.h"

namespace kr::cli {

RunMessages::RunMessages(TerminalProgress& terminal, std::vector<std::string> trustedDigests)
    : terminal_(terminal), consent_{std::move(trustedDigests), {}} {
  KR_Process_setMessageSink(&RunMessages::tell, this);
}

RunMessages::~RunMessages() {
  KR_Process_setMessageSink(nullptr, nullptr);
}

void RunMessages::tell(void* self, const char16_t* text) {
  auto& messages = *static_cast<RunMessages*>(self);
  const std::string line = kr::platform::utf16ToUtf8(text);
  if (messages.repeatsARefusal(line)) return;
  messages.terminal_.endLine();
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool RunMessages::repeatsARefusal(const std::string& text) const {
  return std::any_of(consent_.refused.begin(), consent_.refused.end(), [&text](const ProgramFacts& refused) {
    return text.find(refused.sha256) != std::string::npos;
  });
}

bool RunMessages::printRefusedPrograms() const {
  for (const ProgramFacts& program : consent_.refused) {
    const std::string name = printableName(kr::platform::utf16ToUtf8(program.name));
    const char* digest = program.sha256.c_str();
    std::fprintf(
        stderr,
        "update: the chip maker's program %s (%llu bytes, SHA-256 %s) is on neither trust list, so "
        "it was not run. Allow it for this run with --trust-program %s, or keep it with: veltrix-cli "
        "trust add %s --name %s\n",
        name.c_str(), static_cast<unsigned long long>(program.size), digest, digest, digest, name.c_str());
  }
  return !consent_.refused.empty();
}

}  // namespace kr::cli

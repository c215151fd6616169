// Sizes checked before the command line allocates for them: a command that would need more memory
// than the process can have says so and fails, instead of growing until the system ends it.
#pragma once

#include <cstdint>

namespace kr::cli {

// True when about `bytes` more can be allocated (or the system cannot tell); otherwise false
// with a message on stderr naming the command and what needed the memory.
bool haveMemoryFor(const char* command, std::uint64_t bytes, const char* what);

}  // namespace kr::cli

// The user's private temporary folder.
#pragma once

#include <string>

namespace kr::platform {

// The folder with a trailing separator, made if needed and readable only by the user; empty when
// no such folder can be had. Prefers the per-user runtime folder; otherwise a freshly made
// folder with a random name in the shared temporary folder, kept for the life of the process.
std::u16string privateTempFolder();

}  // namespace kr::platform

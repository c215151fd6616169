#include "device/word_chain.h"

namespace kr::device {

// Interim: the package subsystem's descrambler replaces this body when it lands.
void descrambleFresh(std::uint8_t*, std::uint32_t) {}

}  // namespace kr::device

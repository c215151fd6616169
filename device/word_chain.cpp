#include "device/word_chain.h"

#include "package/cipher.h"

namespace kr::device {

void descrambleFresh(std::uint8_t* data, std::uint32_t length) {
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(data, length);
}

}  // namespace kr::device

/*
 * Turns a stored block into readable bytes: a scrambled block is copied and the copy descrambled,
 * leaving the caller's bytes untouched, while a plain block is only viewed and must outlive the
 * PlainBytes object.
 */
#include "device/word_chain.h"

#include <algorithm>

#include "package/cipher.h"

namespace kr::device {

void descrambleFresh(std::uint8_t* data, std::uint32_t length) {
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(data, length);
}

PlainBytes::PlainBytes(std::span<const std::uint8_t> block, bool scrambled)
    : copy_(scrambled ? block.size() : 0), bytes_(block) {
  if (!scrambled || block.empty()) return;
  // A failed allocation exposes no bytes at all, so scrambled data cannot be taken for plain.
  if (!copy_) {
    ok_ = false;
    bytes_ = {};
    return;
  }
  std::copy(block.begin(), block.end(), copy_.data());
  descrambleFresh(copy_.data(), static_cast<std::uint32_t>(block.size()));
  bytes_ = std::span<const std::uint8_t>(copy_.data(), block.size());
}

}  // namespace kr::device

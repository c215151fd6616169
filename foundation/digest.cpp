/*
 * Computes SHA-256 digests from memory or from a file fed to the hash piece by piece, so a large
 * file never has to fit in memory. Both ways end in the same finishing step, and the digest can be
 * turned into hexadecimal text.
 */
#include "foundation/digest.h"

#include <nettle/sha2.h>

#include <vector>

#include "foundation/stream.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;

Sha256Digest finish(sha256_ctx& context) {
  Sha256Digest digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace

Sha256Digest KR_Sha256_ofBytes(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  return finish(context);
}

std::optional<Sha256Digest> KR_Sha256_ofFile(const char16_t* path) {
  kr::StreamPtr file(KR_Stream_openFile(path, KR_STREAM_READ));
  if (file == nullptr) return std::nullopt;
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> piece(kPiece);
  std::int64_t read = 0;
  // A file read gives -1 at its end, and so does a failure: the size tells them apart.
  std::int64_t total = 0;
  while ((read = KR_Stream_read(file.get(), piece.data(), piece.size())) > 0) {
    sha256_update(&context, static_cast<std::size_t>(read), piece.data());
    total += read;
  }
  // A short total means that reading stopped early, so no digest of partial data is returned. An
  // empty file matches at 0 and gives the digest of no bytes.
  if (total != KR_Stream_size(file.get())) return std::nullopt;
  return finish(context);
}

std::string KR_Sha256_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    // The high half comes first: 0x3A becomes "3a".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

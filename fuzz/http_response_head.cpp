// The response head of a server is outside input: any bytes must give a status or -1, never a
// read or write past a buffer, and leave the stream at a position inside the input. The length
// is 0, a plain number, or -1 when it cannot be trusted; a location fits its buffer whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/stream.h"
#include "net/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One spare byte so that even empty input has a block: a null block would make a write stream.
  std::vector<std::uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  DataStream* stream = KR_Stream_openMemory(bytes.data(), size, KR_STREAM_READ);
  if (stream == nullptr) return 0;
  std::array<char, kHttpLocationCapacity> location;
  std::int64_t length = 0;
  const int status = KR_Http_readResponseHead(stream, &length, location);
  if (location.back() != '\0') std::abort();
  if (length < -1) std::abort();
  if (status < 0 && location[0] != '\0') std::abort();
  if (KR_Stream_tell(stream) > static_cast<std::int64_t>(size)) std::abort();
  KR_Stream_close(stream);
  return 0;
}

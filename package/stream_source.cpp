// Packages from files: the trailer and the sections are read through a DataStream, straight
// into the buffers that keep them, so that opening needs little more memory than the package.
#include <cstring>

#include "foundation/stream.h"
#include "package/package.h"
#include "package/reader.h"

namespace kr::package {
namespace {

std::uint64_t streamSize(DataStream* stream) {
  // A memory stream's size is its cursor; the bytes it wraps end at its limit.
  if (KR_Stream_memoryBuffer(stream) != nullptr) {
    const auto* block = static_cast<const MemoryBlock*>(stream->handle);
    return static_cast<std::uint64_t>(block->limit - block->start);
  }
  const std::int64_t size = KR_Stream_size(stream);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

StreamSource::StreamSource(DataStream* stream) : stream_(stream), size_(stream ? streamSize(stream) : 0) {}

bool StreamSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!holds(offset, out.size())) return false;
  if (out.empty()) return true;
  if (offset > INT64_MAX || KR_Stream_seek(stream_, static_cast<std::int64_t>(offset)) != 1) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::int64_t n = KR_Stream_read(stream_, out.data() + done, out.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kr::package

int KR_Package_readTrailer(DataStream* stream, PackageTrailer* trailer, std::uint8_t* clientId) {
  if (stream == nullptr || trailer == nullptr) return 0;
  const std::int64_t position = KR_Stream_tell(stream);
  kr::package::StreamSource source(stream);
  const auto decoded = kr::package::readTrailer(source);
  KR_Stream_seek(stream, position);
  if (!decoded) {
    *trailer = {};
    return 0;
  }
  *trailer = decoded->trailer;
  if (clientId != nullptr) std::memcpy(clientId, trailer->clientId, sizeof trailer->clientId);
  return 1;
}

UpdatePackage* kr::package::openPackageFile(const char16_t* path, OpenReport* report) {
  if (path == nullptr) return nullptr;
  DataStream* stream = KR_Stream_openFile(path, KR_STREAM_READ);
  if (stream == nullptr) return nullptr;
  StreamSource source(stream);
  UpdatePackage* package = openPackage(source, report);
  KR_Stream_close(stream);
  return package;
}

UpdatePackage* KR_Package_open(const char16_t* path) {
  return kr::package::openPackageFile(path, nullptr);
}

/*
 * Backs a write stream with an unbuffered C file: opening hands over callbacks that cast the
 * stream's handle back to its FILE, and finishing, which must come before the close, tells whether
 * the bytes got out.
 */
#include "net/download_file.h"

#include <cstdio>
#include <string_view>

#include "platform/file.h"

namespace {

std::FILE* asFile(void* handle) {
  return static_cast<std::FILE*>(handle);
}

void closeFile(void* handle) {
  std::fclose(asFile(handle));
}

std::int64_t tellFile(void* handle) {
  return std::ftell(asFile(handle));
}

std::int64_t writeFile(void* handle, const void* data, std::size_t length) {
  const std::size_t put = std::fwrite(data, 1, length, asFile(handle));
  // A partial write gives its count, so 3 of 5 bytes return 3; none written, a zero length
  // included, gives -1.
  return put == 0 ? -1 : static_cast<std::int64_t>(put);
}

std::int64_t sizeFile(void* handle) {
  return KR_File_size(asFile(handle));
}

int flushFile(void* handle) {
  return std::fflush(asFile(handle));
}

}  // namespace

DataStream* KR_Stream_openDownloadFile(const char16_t* path) {
  if (path == nullptr) return nullptr;
  std::FILE* file = kr::platform::openFile(std::u16string_view(path), "wb");
  if (file == nullptr) return nullptr;
  // Before any other use of the file; a failure leaves the default buffer, which still works.
  std::setvbuf(file, nullptr, _IONBF, 0);
  DataStreamOperations ops;
  ops.close = closeFile;
  ops.tell = tellFile;
  ops.write = writeFile;
  ops.size = sizeFile;
  ops.flush = flushFile;
  return KR_Stream_attach(KR_STREAM_WRITE, file, ops);
}

int KR_Stream_finishDownloadFile(DataStream* stream) {
  // The close callback marks streams made here, so the handle is known to be a FILE before the
  // cast.
  if (stream == nullptr || stream->handle == nullptr || stream->close != closeFile) return 0;
  std::FILE* file = asFile(stream->handle);
  // The error flag is sticky: an earlier failed write gives 0 even when this flush succeeds.
  return std::fflush(file) == 0 && std::ferror(file) == 0 ? 1 : 0;
}

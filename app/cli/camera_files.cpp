#include "camera_files.h"

#include <cstdio>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "platform/path.h"

namespace kr::cli {

bool loadFile(const char* command, const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::size_t size = 0;
  std::uint8_t* data = KR_File_load(kr::platform::fromNativePath(path).c_str(), &size);
  if (data == nullptr) {
    std::fprintf(stderr, "%s: cannot read %s (missing, empty or unreadable)\n", command, path.c_str());
    return false;
  }
  bytes->assign(data, data + size);
  KR_Mem_free(data);
  return true;
}

bool saveFile(const char* command, const std::string& path, const void* data, std::size_t size) {
  DataStream* out = KR_Stream_openFile(kr::platform::fromNativePath(path).c_str(), KR_STREAM_WRITE);
  const bool ok =
      out != nullptr && (size == 0 || KR_Stream_write(out, data, size) == static_cast<std::int64_t>(size));
  KR_Stream_close(out);
  if (!ok) std::fprintf(stderr, "%s: cannot write %s\n", command, path.c_str());
  return ok;
}

}  // namespace kr::cli

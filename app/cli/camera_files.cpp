#include "camera_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/device_options/path_arguments.h"
#include "cli_memory.h"
#include "foundation/dir.h"
#include "foundation/memory.h"
#include "foundation/stream.h"
#include "platform/file.h"

namespace kr::cli {

bool loadFile(const char* command, const std::string& path, std::vector<std::uint8_t>* bytes) {
  const auto wide = pathArgument(command, path);
  if (!wide) return false;
  if (const auto reason = platform::unreadableReason(*wide)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", command, printableName(path).c_str(), reason->c_str());
    return false;
  }
  std::error_code error;
  // A size that cannot be told only skips the memory check; the load below still decides. A 10 MiB
  // file is asked for as 20 MiB.
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  // The file is held once as read and once as it is taken apart.
  if (!error &&
      !haveMemoryFor(command, 2 * std::uint64_t{length}, ("reading " + printableName(path)).c_str()))
    return false;
  std::size_t size = 0;
  std::uint8_t* data = KR_File_load(wide->c_str(), &size);
  if (data == nullptr) {
    std::fprintf(stderr, "%s: cannot read %s (empty, or no memory for it)\n", command,
                 printableName(path).c_str());
    return false;
  }
  bytes->assign(data, data + size);
  // The loaded buffer belongs to this function, so it is released once its bytes are copied.
  KR_Mem_free(data);
  return true;
}

bool saveFile(const char* command, const std::string& path, const void* data, std::size_t size) {
  const auto wide = pathArgument(command, path);
  if (!wide) return false;
  std::string reason;
  if (KR_File_replace(wide->c_str(), data, size, &reason) == 1) return true;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", command, printableName(path).c_str(), reason.c_str());
  return false;
}

}  // namespace kr::cli

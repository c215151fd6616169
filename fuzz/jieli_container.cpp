// Program image containers come from packages: whatever the bytes, unpacking must neither crash
// nor write anything but plain files directly in its working folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "disk/jieli/runs.h"

namespace {

namespace fs = std::filesystem;

struct WorkFolder {
  WorkFolder()
      : path(fs::temp_directory_path() / ("kr-fuzz-jieli-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path / "work");
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& workFolder() {
  static const WorkFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = workFolder() / "work";
  const std::u16string folder = work.u16string() + u"/";
  const int unpacked = KR_Jl_extractFiles(data, size, folder.c_str());
  for (const auto& item : fs::directory_iterator(work)) {
    if (!item.is_regular_file() || item.is_symlink()) std::abort();  // only plain files
  }
  for (const auto& item : fs::directory_iterator(workFolder())) {
    if (item.path() != work) std::abort();  // something escaped
  }
  if (unpacked == 0 && !fs::is_empty(work)) std::abort();  // a refusal writes nothing
  KR_Jl_clearFolder(folder.c_str());
  return 0;
}

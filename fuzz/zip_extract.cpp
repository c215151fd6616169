// Archives are outside input: whatever the bytes, extraction must neither crash nor write
// outside its destination.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/dir.h"
#include "foundation/stream.h"
#include "foundation/zip.h"

namespace {

namespace fs = std::filesystem;

// The sandbox sits one level below the random-named folder, so that an entry climbing one step out
// of it still lands where the second scan looks.
struct WorkFolder {
  WorkFolder() : path(fs::temp_directory_path() / ("kr-fuzz-zip-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path / "sandbox");
  }
  ~WorkFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& workFolder() {
  // Built on the first call and destroyed at normal exit, so all inputs of a run share one folder.
  static const WorkFolder folder;
  return folder.path;
}

int acceptAll(int, const void*, void*) {
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path sandbox = workFolder() / "sandbox";
  const fs::path archive = sandbox / "in.zip";
  const fs::path dest = sandbox / "dest";
  // The temporary stream closes at the end of this statement, so the archive is flushed before
  // extraction opens it.
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  char16_t top[KR_PATH_CAPACITY];
  KR_Zip_extractAll(archive.u16string().c_str(), dest.u16string().c_str(), top);
  for (const auto& item : fs::directory_iterator(sandbox)) {
    if (item.path() != archive && item.path() != dest) std::abort();  // something escaped
  }
  for (const auto& item : fs::directory_iterator(workFolder())) {
    if (item.path() != sandbox) std::abort();
  }
  // Leftovers would otherwise still be there for the next input.
  KR_Dir_deleteTree(dest.u16string().c_str());

  DataStream* out = KR_Stream_openMemory(nullptr, 0, 1);
  KR_Zip_extractMatching(archive.u16string().c_str(), out, &acceptAll, nullptr);
  KR_Stream_close(out);
  return 0;
}

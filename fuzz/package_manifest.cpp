// A manifest is a user's file: any bytes give a message or a package content, never a crash, and
// every content the builder accepts makes a package that opens again. File names in it are taken
// from an empty folder; the data may come to at most a megabyte, as any content larger than that
// only costs the fuzzer time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "package/authoring/builder.h"
#include "package/authoring/manifest.h"
#include "package/package.h"
#include "package/reader.h"

namespace {

constexpr std::uint64_t kMaxDataBytes = 1 << 20;

// Made once, removed when the fuzzer ends.
struct EmptyFolder {
  EmptyFolder()
      : path(std::filesystem::temp_directory_path() /
             ("kr-fuzz-manifest-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~EmptyFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& emptyFolder() {
  static const EmptyFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kr::package::ManifestResult manifest = kr::package::parseManifest(text, emptyFolder(), kMaxDataBytes);
  if (!manifest.ok()) return 0;
  const kr::package::BuildResult built = kr::package::buildPackage(manifest.content);
  if (!built.ok()) return 0;
  kr::package::MemorySource source({built.bytes.data(), built.bytes.size()});
  UpdatePackage* package = kr::package::openPackage(source);
  if (package == nullptr) std::abort();
  KR_Package_free(package);
  return 0;
}

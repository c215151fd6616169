// The runs' working folders in the private temporary folder and the AC690X key file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "disk/jieli/runs.h"
#include "foundation/dir.h"
#include "foundation/log.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

constexpr std::size_t kKeyLength = sizeof kr::settings::kAc690xKey - 1;

bool makeFolder(const std::u16string& folder) {
  if (folder.empty()) return false;
  KR_Dir_create(folder.c_str());
  return kr::platform::isFolder(folder);
}

bool fileHoldsKey(const std::u16string& path) {
  std::FILE* file = kr::platform::openFile(path, "rb");
  if (file == nullptr) return false;
  std::array<char, kKeyLength> head{};
  const std::size_t got = std::fread(head.data(), 1, head.size(), file);
  std::fclose(file);
  return got == kKeyLength && std::memcmp(head.data(), kr::settings::kAc690xKey, kKeyLength) == 0;
}

}  // namespace

std::u16string KR_Jl_workingFolder(const char16_t* name) {
  std::array<char16_t, KR_PATH_CAPACITY> path{};
  if (name == nullptr || KR_Path_temp(path.data(), name) != 1) return {};
  const std::u16string folder(path.data());
  return folder + kr::platform::kPathSeparator;
}

int KR_Jl_makeWorkingFolders() {
  const std::u16string folder = KR_Jl_workingFolder(KR_JL_BR25_FOLDER);
  return makeFolder(folder) ? 1 : 0;
}

int KR_Jl_prepareKey() {
  const std::u16string folder = KR_Jl_workingFolder(KR_JL_AC690X_FOLDER);
  if (!makeFolder(folder)) {
    KR_LOG("no working folder for the AC690X key");
    return 0;
  }
  const std::u16string path = folder + KR_JL_KEY_FILE;
  if (fileHoldsKey(path)) return 1;
  const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(kr::settings::kAc690xKey),
                                          kKeyLength);
  std::string reason;
  if (!kr::platform::replaceFile(path, key, &reason)) {
    KR_LOG("the AC690X key file could not be written: %s", reason.c_str());
    return 0;
  }
  return 1;
}

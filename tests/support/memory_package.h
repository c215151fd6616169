// An UpdatePackage assembled in memory for planner tests: sections and program entries with
// patterned bytes of chosen sizes, owned by the package as an opened one owns them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/list.h"
#include "foundation/memory.h"
#include "package/package.h"
#include "package/program_entry.h"

namespace kr::test {

class MemoryPackage {
 public:
  MemoryPackage() : package_(KR_Package_new()) {}
  ~MemoryPackage() { KR_Package_free(package_); }
  MemoryPackage(const MemoryPackage&) = delete;
  MemoryPackage& operator=(const MemoryPackage&) = delete;

  UpdatePackage* get() const { return package_; }
  UpdatePackage* operator->() const { return package_; }

  // Fills a section with `size` bytes of the pattern `seed` (0 size empties it).
  static void fill(DataBlob& blob, std::uint32_t size, std::uint8_t seed, std::uint32_t scrambled = 0) {
    KR_Mem_free(blob.data);
    blob = DataBlob{patterned(size, seed), size, scrambled};
  }

  // A HID entry with all masks open, an image of `imageSize` bytes and the given model.
  ProgramEntry& addEntry(std::string_view model, std::uint32_t layoutKind, std::uint32_t imageSize) {
    auto* entry = static_cast<ProgramEntry*>(KR_Mem_alloc(sizeof(ProgramEntry)));
    KR_ProgramEntry_setDefaults(entry);
    entry->modelCode = kr::package::modelCodeWord(model);
    entry->layoutKind = layoutKind;
    entry->imageSize = imageSize;
    entry->image = patterned(imageSize, 0x5A);
    entry->imageScrambled = 0;
    entry->readyCameraData = 0;
    entry->plainCameraData = 0;
    entry->regionFlagOff = 0;
    entry->namedVoice = 0;
    entry->displayType = 0;
    entry->serverSize = 0;
    entry->trackSize = 0;
    KR_List_push(package_->programEntries, entry);
    return *entry;
  }

 private:
  static std::uint8_t* patterned(std::uint32_t size, std::uint8_t seed) {
    if (size == 0) return nullptr;
    auto* data = static_cast<std::uint8_t*>(KR_Mem_alloc(size));
    for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
  }

  UpdatePackage* package_;
};

}  // namespace kr::test

// Files that the tool puts into a disk device's root, and the work files in the temporary
// folder. Every file written into the root is a signal to the device, so each is on the medium
// before the step that wrote it reports success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/session.h"
#include "package/package.h"

// Writes `length` bytes (descrambled first when `scrambled`) as the file `path` in pieces of 512
// bytes, advancing the owner's progress by each piece. 1 only when every byte is on the medium.
int KR_MachineDisk_writeFile(const std::uint8_t* data, MachineDisk* session, const char16_t* path,
                             std::uint32_t length, int scrambled);
// Deletes the work files "main.dat", "set.dat", "apn.dat" and "tool.exe" of the temporary folder.
void KR_MachineDisk_cleanTempFiles();

namespace kr::disk {

// Creates or replaces `path` with `bytes` and waits for the medium.
bool writeWholeFile(const std::u16string& path, std::span<const std::uint8_t> bytes);
// Copies the file `source` into the root as `name`.
bool copyIntoRoot(const MachineDisk& session, const std::u16string& source, std::u16string_view name);
// The work file `name` of the temporary folder copied into the root; when it does not exist, it is
// made first from `size` bytes of 0xFF. False when it cannot be made or copied.
bool placeFromTemp(const MachineDisk& session, std::u16string_view name, std::size_t size);
// Writes the root's file `name` like KR_MachineDisk_writeFile, under the work name first: the
// file appears under its own name only once every byte is on the medium, so an update cut off
// part way never leaves a file that looks whole.
bool writeRootFileWhole(MachineDisk& session, std::u16string_view name, const DataBlob& block);
// Deletes everything in the root but the root itself and the files named in `keep` (names
// compared ignoring letter case, as the devices' file systems do). False when the root cannot be
// listed or something in it could not be deleted.
bool emptyRoot(const MachineDisk& session, std::span<const std::u16string_view> keep);

}  // namespace kr::disk

/*
 * Archives are unpacked by walking their entries in stored order through forEachEntry, which moves
 * the one cursor inside the archive's handle, so a visitor can read an entry's data only while it
 * is being visited. A whole extraction makes two walks: the first only checks names and path
 * lengths, the second creates folders and files below a confined root. The stream extraction makes
 * one walk and ends it at the accepted entry by returning false, so its result comes from flags
 * that the visitor sets. The size query only adds up what the entries declare.
 */
#include "foundation/zip.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/dir.h"
#include "foundation/stream.h"
#include "foundation/zip_entry.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

using kr::zip::Archive;
using kr::zip::Entry;
using kr::zip::Placement;

constexpr std::size_t kExtractChunk = 16384;
constexpr std::size_t kMatchingChunk = 1024;  // the progress steps of a package extraction

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Visits every entry in archive order; false as soon as an entry cannot be read or `visit`
// returns false.
template <typename Visit>
bool forEachEntry(const Archive& archive, Visit visit) {
  // A valid archive without entries may have no handle, so it is answered before the cursor is
  // touched.
  if (archive.entryCount() == 0) return true;
  int rc = unzGoToFirstFile(archive.handle());
  for (std::uint64_t index = 0;; ++index) {
    if (rc != UNZ_OK) return false;
    const std::optional<Entry> entry = kr::zip::currentEntry(archive.handle());
    if (!entry || !visit(*entry)) return false;
    rc = unzGoToNextFile(archive.handle());
    // Reaching the end is a success only when as many entries were seen as the archive announces:
    // with 3 announced, an end after index 1 gives 2 >= 3 and fails.
    if (rc == UNZ_END_OF_LIST_OF_FILE) return index + 1 >= archive.entryCount();
  }
}

std::u16string nativeSeparators(std::u16string path) {
  for (char16_t& c : path) {
    if (kr::platform::isPathSeparator(c)) c = kr::platform::kPathSeparator;
  }
  return path;
}

std::u16string withSeparator(std::u16string_view folder) {
  std::u16string path(folder);
  if (path.empty() || !kr::platform::isPathSeparator(path.back()))
    path.push_back(kr::platform::kPathSeparator);
  return path;
}

// The length of the entry's target path, which must fit the callers' path buffers.
std::size_t targetLength(const std::u16string& destination, const Placement& placement) {
  // The destination already ends in a separator, so only the folders add one each: "/out/" with
  // folders "a" and "bc" and file "d.txt" gives 5 + 5 + 2 + 3 = 15.
  std::size_t length = destination.size() + placement.fileName.size();
  for (const auto& folder : placement.folders) length += folder.size() + 1;
  return length;
}

bool extractEntry(kr::platform::ConfinedFolder& root, const Archive& archive, const Entry& entry,
                  const Placement& placement) {
  if (entry.isFolder) return root.makeFolders(placement.folders);
  std::unique_ptr<std::FILE, FileCloser> file(root.createFile(placement.folders, placement.fileName));
  if (!file) return false;
  const bool copied = kr::zip::copyCurrentEntry(archive.handle(), entry.size, kExtractChunk, [&](auto bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  });
  // The close comes first in the condition so that it also happens after a failed copy, and its
  // result counts because buffered bytes may reach the disk only now. release() keeps the owner
  // from closing the file a second time.
  return std::fclose(file.release()) == 0 && copied;
}

}  // namespace

int KR_Zip_extractAll(const char16_t* archivePath, const char16_t* destination, char16_t* topFolder) {
  if (topFolder != nullptr) std::fill(topFolder, topFolder + KR_PATH_CAPACITY, u'\0');
  if (destination == nullptr || destination[0] == 0) return 0;
  Archive archive(archivePath);
  if (!archive.valid()) return 0;
  if (archive.entryCount() == 0) return 1;
  const std::u16string target = withSeparator(destination);

  // Every name is checked before the first byte is written, so a hostile archive leaves nothing.
  const bool namesFit = forEachEntry(archive, [&](const Entry& entry) {
    const auto placement = kr::zip::placementOf(entry);
    // Strictly less, which leaves room for the terminating zero.
    return placement && targetLength(target, *placement) < KR_PATH_CAPACITY;
  });
  if (!namesFit) return 0;

  if (KR_Dir_createPath(target.c_str()) != 1) return 0;
  kr::platform::ConfinedFolder root(target);
  if (!root.valid()) return 0;
  std::u16string firstTopFolder;
  const bool extracted = forEachEntry(archive, [&](const Entry& entry) {
    // Dereferenced without a test because placementOf works from the entry alone and the first
    // walk went on only past entries that have a placement.
    const Placement placement = *kr::zip::placementOf(entry);
    // The first entry that lies in a folder decides: "readme.txt" followed by "tools/bin/a" gives
    // "tools". It is noted before the entry is extracted, so it is reported even when that entry
    // fails.
    if (firstTopFolder.empty() && !placement.folders.empty()) firstTopFolder = placement.folders.front();
    return extractEntry(root, archive, entry, placement);
  });
  if (topFolder != nullptr && !firstTopFolder.empty()) {
    const std::u16string path = nativeSeparators(target + firstTopFolder) + kr::platform::kPathSeparator;
    // No terminator is copied: the buffer was zeroed at the start, and the length check of the
    // first walk covered this folder and its separator, so at least one zero remains.
    std::copy(path.begin(), path.end(), topFolder);
  }
  return extracted ? 1 : 0;
}

int KR_Zip_extractMatching(const char16_t* archivePath, DataStream* destination, KR_ZipProgress progress,
                           void* context) {
  // No 64-bit size is greater than UINT64_MAX, so this limit refuses nothing.
  return KR_Zip_extractMatchingAtMost(archivePath, destination, UINT64_MAX, progress, context);
}

int KR_Zip_declaredSize(const char16_t* archivePath, std::uint64_t* bytes) {
  if (bytes != nullptr) *bytes = 0;
  Archive archive(archivePath);
  if (!archive.valid()) return 0;
  std::uint64_t total = 0;
  const bool read = forEachEntry(archive, [&](const Entry& entry) {
    // The sum sticks at UINT64_MAX instead of wrapping. Comparing with the room left cannot
    // overflow itself: 10 below the maximum, a size of 20 is more than 10 and saturates.
    total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    return true;
  });
  if (!read) return 0;
  if (bytes != nullptr) *bytes = total;
  return 1;
}

int KR_Zip_extractMatchingAtMost(const char16_t* archivePath, DataStream* destination, std::uint64_t maxBytes,
                                 KR_ZipProgress progress, void* context) {
  Archive archive(archivePath);
  if (!archive.valid()) return 0;
  bool accepted = false;
  bool copied = false;
  const bool read = forEachEntry(archive, [&](const Entry& entry) {
    if (entry.size == 0) return true;
    accepted = progress == nullptr || progress(0, entry.name.c_str(), context) != 0;
    if (!accepted) return true;
    // `accepted` is already true and `copied` still false, so ending the walk here makes the
    // function return 0.
    if (entry.size > maxBytes) return false;
    if (progress != nullptr) progress(1, &entry.size, context);
    std::uint64_t done = 0;
    copied = kr::zip::copyCurrentEntry(archive.handle(), entry.size, kMatchingChunk, [&](auto bytes) {
      if (KR_Stream_write(destination, bytes.data(), bytes.size()) !=
          static_cast<std::int64_t>(bytes.size())) {
        return false;
      }
      // Counted only after the write succeeded, so progress never includes unwritten bytes. With
      // full chunks an entry of 2500 bytes reports 1024, 2048 and 2500. The callback's answer is
      // ignored here, so it cannot stop the copy.
      done += bytes.size();
      if (progress != nullptr) progress(2, &done, context);
      return true;
    });
    return false;  // stop at the accepted entry
  });
  // This must be tested first, since the walk returns false after an accepted entry even when the
  // copy succeeded. With nothing accepted, `read` tells a completed walk from an unreadable
  // archive.
  if (accepted) return copied ? 1 : 0;
  return read ? 1 : 0;
}

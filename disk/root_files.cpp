#include "disk/root_files.h"

#include <algorithm>
#include <vector>

#include "device/word_chain.h"
#include "foundation/dir.h"
#include "foundation/heap_record.h"
#include "foundation/memory.h"
#include "foundation/stream.h"
#include "platform/fs.h"

namespace {

constexpr std::size_t kPiece = 512;
constexpr std::uint8_t kBlank = 0xFF;

char16_t folded(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return folded(x) == folded(y); });
}

bool isKept(std::u16string_view name, std::span<const std::u16string_view> keep) {
  return std::any_of(keep.begin(), keep.end(), [&](std::u16string_view k) { return sameName(name, k); });
}

bool deleteEntry(const std::u16string& path, kr::platform::EntryKind kind) {
  if (kind == kr::platform::EntryKind::Folder) return KR_Dir_deleteTree(path.c_str()) == 1;
  return KR_File_delete(path.c_str()) == 1;
}

// Writes in pieces of 512 bytes, each one counted in the progress once it was taken whole.
bool writePieces(DataStream* stream, MachineDisk* session, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    if (KR_Stream_write(stream, bytes.data(), piece) != static_cast<std::int64_t>(piece)) return false;
    if (session != nullptr) kr::disk::advanceProgress(*session, static_cast<std::uint32_t>(piece));
    bytes = bytes.subspan(piece);
  }
  return true;
}

// A link at the path is refused: what the tool writes into a device's root must lie in it.
bool writeAndSync(const std::u16string& path, MachineDisk* session, std::span<const std::uint8_t> bytes) {
  kr::StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE_NO_LINK));
  if (stream == nullptr) return false;
  return writePieces(stream.get(), session, bytes) && KR_Stream_sync(stream.get()) == 1;
}

}  // namespace

int KR_MachineDisk_writeFile(const std::uint8_t* data, MachineDisk* session, const char16_t* path,
                             std::uint32_t length, int scrambled) {
  if (path == nullptr || (data == nullptr && length != 0)) return 0;
  const kr::device::PlainBytes plain(std::span<const std::uint8_t>(data, length), scrambled != 0);
  if (!plain.ok()) return 0;
  return writeAndSync(path, session, plain.bytes()) ? 1 : 0;
}

void KR_MachineDisk_cleanTempFiles() {
  for (std::u16string_view name :
       {KR_DISK_MAIN_FILE, KR_DISK_SETTINGS_FILE, KR_DISK_APN_FILE, KR_DISK_TEMP_TOOL_FILE}) {
    const std::u16string path = kr::disk::inTemp(name);
    if (!path.empty()) KR_File_delete(path.c_str());
  }
}

namespace kr::disk {

bool writeWholeFile(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  return writeAndSync(path, nullptr, bytes);
}

bool copyIntoRoot(const MachineDisk& session, const std::u16string& source, std::u16string_view name) {
  if (!hasFolder(session)) return false;
  std::size_t size = 0;
  std::uint8_t* bytes = KR_File_load(source.c_str(), &size);
  // An empty work file loads as nothing; it is copied as the empty file it is.
  const bool exists = bytes != nullptr || kr::platform::isRegularFile(source);
  const bool written =
      exists && writeWholeFile(inRoot(session, name), std::span<const std::uint8_t>(bytes, size));
  KR_Mem_free(bytes);
  return written;
}

bool placeFromTemp(const MachineDisk& session, std::u16string_view name, std::size_t size) {
  const std::u16string work = inTemp(name);
  if (work.empty()) return false;
  if (!kr::platform::isRegularFile(work)) {
    const std::vector<std::uint8_t> blank(size, kBlank);
    if (!writeWholeFile(work, blank)) return false;
  }
  return copyIntoRoot(session, work, name);
}

bool writeRootFileWhole(MachineDisk& session, std::u16string_view name, const DataBlob& block) {
  const std::u16string work = inRoot(session, KR_DISK_WORK_FILE);
  if (KR_MachineDisk_writeFile(block.data, &session, work.c_str(), block.size,
                               static_cast<int>(block.scrambled)) == 0) {
    KR_File_delete(work.c_str());
    return false;
  }
  return kr::platform::renameFile(work, inRoot(session, name));
}

bool emptyRoot(const MachineDisk& session, std::span<const std::u16string_view> keep) {
  if (!hasFolder(session)) return false;
  const std::u16string root(session.folder);
  const auto entries = kr::platform::listFolder(root);
  if (!entries) return false;
  bool emptied = true;
  for (const kr::platform::FolderEntry& entry : *entries) {
    if (entry.kind != kr::platform::EntryKind::Folder && isKept(entry.name, keep)) continue;
    if (!deleteEntry(root + entry.name, entry.kind)) emptied = false;
  }
  return emptied;
}

}  // namespace kr::disk

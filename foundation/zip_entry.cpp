/*
 * Minizip's view of an archive is turned here into decoded entries, places below a folder and
 * checked data. Archive owns the handle, while currentEntry and copyCurrentEntry work on whichever
 * entry its cursor stands on and leave the stepping to the caller. placementOf needs no archive:
 * it judges the decoded name, the same text from which the folders and file name are then cut. The
 * size that currentEntry reports is what copyCurrentEntry expects to be given and measures the
 * data against.
 */
#include "foundation/zip_entry.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path.h"

namespace kr::zip {
namespace {

constexpr unsigned kUtf8NameFlag = 1u << 11;
constexpr std::uint16_t kUnicodePathField = 0x7075;  // Info-ZIP's UTF-8 copy of the name

// Built byte by byte, so neither the host's byte order nor alignment matters: 0x75 followed by
// 0x70 gives 0x7075.
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The UTF-8 name of a Unicode path field, when it was made for this very name (the field
// holds the checksum of the name it stands for, so that a renamed entry's stale field is ignored).
std::optional<std::string> unicodePath(const std::string& rawName, const std::vector<std::uint8_t>& extra) {
  std::size_t at = 0;
  // The extra data is a run of records, each a 16-bit id, a 16-bit body length and the body. The
  // loop needs a whole 4-byte header before it reads one.
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = le16(&extra[at]);
    const std::size_t length = le16(&extra[at + 2]);
    const std::size_t body = at + 4;
    // A body that runs past the end also hides where the next record would start, so the search
    // ends.
    if (body + length > extra.size()) break;
    // The body holds a version byte of 1, a 4-byte checksum and then the name, so a 12-byte body
    // carries a 7-byte name.
    if (id == kUnicodePathField && length >= 5 && extra[body] == 1) {
      const uLong crc =
          crc32(0L, reinterpret_cast<const Bytef*>(rawName.data()), static_cast<uInt>(rawName.size()));
      if (le32(&extra[body + 1]) == static_cast<std::uint32_t>(crc)) {
        return std::string(reinterpret_cast<const char*>(&extra[body + 5]), length - 5);
      }
    }
    // Moves on by at least the 4 header bytes, so a record of length 0 cannot stall the loop. A
    // field whose checksum did not match is passed over in the same way.
    at = body + length;
  }
  return std::nullopt;
}

// minizip does not find an end record at the very start of the file, which is where an archive
// without entries has it: such a file is recognised here.
bool isBareEndRecord(const char16_t* path) {
  std::FILE* file = kr::platform::openFile(path, "rb");
  if (file == nullptr) return false;
  // One byte more than the record, so that a longer file reads as 23 bytes and is not taken for a
  // bare record.
  std::uint8_t record[23] = {};
  const std::size_t n = std::fread(record, 1, sizeof record, file);
  std::fclose(file);
  // The 18 bytes not listed are zero, so the entry counts, the directory's size and offset and the
  // comment length must all be zero to match.
  constexpr std::uint8_t kEmpty[22] = {'P', 'K', 5, 6};
  return n == 22 && std::equal(record, record + 22, kEmpty);
}

bool isDriveLetter(std::u16string_view name) {
  return name.size() >= 2 && name[1] == u':' &&
         ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
}

}  // namespace

// Every failure leaves handle_ null and empty_ false, which is how valid() reports it; the
// constructor gives no reason.
Archive::Archive(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return;
  const std::string native = kr::platform::toNativePath(path);
  handle_ = unzOpen64(native.c_str());
  if (handle_ == nullptr) {
    empty_ = isBareEndRecord(path);
    return;
  }
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(handle_, &info) != UNZ_OK) {
    unzClose(handle_);
    // Cleared so that the destructor does not close the handle again and valid() turns false.
    handle_ = nullptr;
    return;
  }
  entries_ = info.number_entry;
}

Archive::~Archive() {
  if (handle_ != nullptr) unzClose(handle_);
}

std::optional<Entry> currentEntry(unzFile archive) {
  unz_file_info64 info{};
  // The first call only fetches the lengths, the second fills buffers of exactly those sizes.
  // rawName therefore keeps its full length even when it contains a zero byte.
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  std::string rawName(info.size_filename, '\0');
  std::vector<std::uint8_t> extra(info.size_file_extra);
  if (unzGetCurrentFileInfo64(archive, &info, rawName.data(), static_cast<uLong>(rawName.size()),
                              extra.empty() ? nullptr : extra.data(), static_cast<uLong>(extra.size()),
                              nullptr, 0) != UNZ_OK) {
    return std::nullopt;
  }
  Entry entry;
  if ((info.flag & kUtf8NameFlag) != 0) {
    entry.name = kr::platform::utf8ToUtf16(rawName);
  } else if (const auto utf8 = unicodePath(rawName, extra)) {
    entry.name = kr::platform::utf8ToUtf16(*utf8);
  } else {
    entry.name = kr::platform::ansiToUtf16(rawName);
  }
  entry.size = info.uncompressed_size;
  // Tested on the decoded name because in some double-byte code pages the second byte of a
  // character has the value of a backslash.
  entry.isFolder = !entry.name.empty() && kr::platform::isPathSeparator(entry.name.back());
  return entry;
}

std::optional<Placement> placementOf(const Entry& entry) {
  const std::u16string_view name = entry.name;
  if (name.empty() || kr::platform::isPathSeparator(name.front()) || isDriveLetter(name)) return std::nullopt;
  if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::vector<std::u16string> components;
  std::u16string current;
  // Ends one component, at each separator and once after the last character. "a//./b.txt" yields
  // "a", an empty one, "." and "b.txt", of which "a" and "b.txt" are kept. A ".." is refused
  // rather than resolved, so "a/../b" fails although it would stay inside.
  const auto finish = [&]() -> bool {
    if (current == u"..") return false;
    if (!current.empty() && current != u".") components.push_back(current);
    current.clear();
    return true;
  };
  for (char16_t c : name) {
    if (!kr::platform::isPathSeparator(c)) {
      current.push_back(c);
    } else if (!finish()) {
      return std::nullopt;
    }
  }
  // The last component has no separator after it; without this call a plain file name would be
  // lost and a final ".." would go unnoticed.
  if (!finish()) return std::nullopt;
  Placement placement;
  if (!entry.isFolder) {
    // A name such as "." leaves nothing to call the file. The folder entry "./" is accepted with
    // no folders, meaning the destination itself.
    if (components.empty()) return std::nullopt;
    placement.fileName = components.back();
    components.pop_back();
  }
  placement.folders = std::move(components);
  return placement;
}

bool copyCurrentEntry(unzFile archive, std::uint64_t declaredSize, std::size_t chunk,
                      const ChunkConsumer& consume) {
  if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
  // `chunk` must not be 0, because a read into an empty buffer returns 0 and would be taken for
  // the end of the data.
  std::vector<std::uint8_t> buffer(chunk);
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    // The total is tested before the chunk is handed over, so a chunk that passes the declared
    // size is withheld whole.
    if (total > declaredSize ||
        !consume(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // The reader checks the checksum only when the declared size has been reached, so a short
  // entry must be caught here.
  const int closed = unzCloseCurrentFile(archive);
  // The close has run whether or not the loop failed, and its result carries the checksum verdict.
  // An entry that declares 0 bytes and delivers none passes.
  return ok && closed == UNZ_OK && total == declaredSize;
}

}  // namespace kr::zip

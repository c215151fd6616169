// The zip reader's view of one archive entry: its name decoded and checked, shared by the
// extraction functions.
#pragma once

#include <unzip.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::zip {

// An open archive, closed when it goes out of scope.
class Archive {
 public:
  explicit Archive(const char16_t* path);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // An archive without entries is valid but has no handle.
  bool valid() const { return handle_ != nullptr || empty_; }
  unzFile handle() const { return handle_; }
  std::uint64_t entryCount() const { return entries_; }

 private:
  unzFile handle_ = nullptr;
  bool empty_ = false;
  std::uint64_t entries_ = 0;
};

struct Entry {
  std::u16string name;  // as stored, decoded to UTF-16
  std::uint64_t size = 0;
  bool isFolder = false;  // the name ends in a separator
};

// The current entry of the archive; nullopt when its record cannot be read.
std::optional<Entry> currentEntry(unzFile archive);

// The name's folders and file name, or nullopt when the name may not be written to disk:
// empty, absolute, with a drive letter, a ".." component or a zero character. "." components
// and doubled separators are dropped. A folder entry has no file name (empty).
struct Placement {
  std::vector<std::u16string> folders;
  std::u16string fileName;
};
std::optional<Placement> placementOf(const Entry& entry);

// Opens the current entry and hands its data to `consume` in chunks of at most `chunk` bytes.
// False when the entry cannot be opened, the reader fails, `consume` returns false, or the
// data does not come to the declared size or does not match its checksum.
using ChunkConsumer = std::function<bool(std::span<const std::uint8_t>)>;
bool copyCurrentEntry(unzFile archive, std::uint64_t declaredSize, std::size_t chunk,
                      const ChunkConsumer& consume);

}  // namespace kr::zip

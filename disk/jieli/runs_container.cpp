// The program image container of BR25 and AC690X devices: a table of named files, unpacked into
// the run's working folder. The image comes from a package, so every offset, size and name is
// checked before anything is written: a damaged or hostile container writes nothing.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/records.h"
#include "disk/jieli/runs.h"
#include "foundation/byte_order.h"
#include "foundation/dir.h"
#include "foundation/encoding.h"
#include "foundation/log.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 58;
constexpr std::size_t kNameField = 48;
constexpr std::size_t kOffsetAt = 50;
constexpr std::size_t kSizeAt = 54;

struct ContainerEntry {
  std::u16string name;
  std::uint32_t offset;
  std::uint32_t size;
};

// A name that stays one file directly in the working folder: no folder part, no drive or stream
// colon, no "..", no character that the code page could not give.
bool isPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  if (name.find_first_of(u"/\\:") != std::u16string_view::npos) return false;
  if (name.find(u"..") != std::u16string_view::npos) return false;
  return name.find(u'\uFFFD') == std::u16string_view::npos;
}

std::u16string foldedCase(std::u16string name) {
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return name;
}

// The 8-bit name of the field (it must end inside the field), widened through the code page.
std::optional<std::u16string> nameOf(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  if (end == field.end() || end == field.begin()) return std::nullopt;
  const std::string narrow(field.begin(), end);
  std::array<char16_t, kNameField + 1> wide{};
  const std::size_t length = KR_Text_ansiToWide(wide.data(), wide.size(), narrow.c_str(), 0);
  return std::u16string(wide.data(), length);
}

// The entries of the container, or nullopt when its table or an entry lies outside the image or
// a name of a non-empty entry is unsafe.
std::optional<std::vector<ContainerEntry>> readTable(std::span<const std::uint8_t> image) {
  if (image.size() < kHeaderSize || kr::loadLe32(image, 0) != KR_RECORD_MAGIC) return std::nullopt;
  const std::uint64_t count = kr::loadLe32(image, 4);
  if (count > (image.size() - kHeaderSize) / kEntrySize) {
    KR_LOG("container table of %llu entries reaches past the image of %zu bytes",
           static_cast<unsigned long long>(count), image.size());
    return std::nullopt;
  }
  std::vector<ContainerEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const auto record = image.subspan(kHeaderSize + i * kEntrySize, kEntrySize);
    const std::uint32_t offset = kr::loadLe32(record, kOffsetAt);
    const std::uint32_t size = kr::loadLe32(record, kSizeAt);
    if (size == 0) continue;
    if (offset > image.size() || size > image.size() - offset) {
      KR_LOG("container entry %zu reaches past the image", i);
      return std::nullopt;
    }
    auto name = nameOf(record.first(kNameField));
    if (!name || !isPlainFileName(*name)) {
      KR_LOG("container entry %zu has a name that is no plain file name", i);
      return std::nullopt;
    }
    // One file per name, as the Windows file systems match names: without regard to letter case.
    const auto sameName = [&](const ContainerEntry& other) {
      return foldedCase(other.name) == foldedCase(*name);
    };
    if (std::any_of(entries.begin(), entries.end(), sameName)) {
      KR_LOG("container entry %zu repeats the name of another", i);
      return std::nullopt;
    }
    entries.push_back({std::move(*name), offset, size});
  }
  return entries;
}

bool writeNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = kr::platform::createNewFile(path);
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int KR_Jl_extractFiles(const std::uint8_t* container, std::size_t size, const char16_t* folder) {
  if (container == nullptr || folder == nullptr || folder[0] == 0) return 0;
  const std::span<const std::uint8_t> image(container, size);
  const auto entries = readTable(image);
  if (!entries) return 0;
  const std::u16string base(folder);
  std::vector<std::u16string> written;
  for (const ContainerEntry& entry : *entries) {
    const std::u16string path = base + entry.name;
    if (!writeNewFile(path, image.subspan(entry.offset, entry.size))) {
      KR_LOG("container file could not be made (it exists already, or the folder refused it)");
      // A refused container leaves nothing of itself behind.
      for (const std::u16string& done : written) kr::platform::deleteFile(done);
      return 0;
    }
    written.push_back(path);
  }
  return 1;
}

int KR_Jl_clearFolder(const char16_t* folder) {
  if (folder == nullptr || folder[0] == 0) return 0;
  const std::u16string base(folder);
  const auto listed = kr::platform::listFolder(base);
  if (!listed) return 0;
  bool cleared = true;
  for (const kr::platform::FolderEntry& entry : *listed) {
    const std::u16string path = base + entry.name;
    const bool removed = entry.kind == kr::platform::EntryKind::Folder ? KR_Dir_deleteTree(path.c_str()) == 1
                                                                       : kr::platform::deleteFile(path);
    cleared = cleared && removed;
  }
  return cleared ? 1 : 0;
}

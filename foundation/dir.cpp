#include "foundation/dir.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/tempdir.h"

namespace {

using kr::platform::isPathSeparator;

// The text of a path argument, or nullopt when it is null, empty or too long for the buffers
// the callers keep paths in.
std::optional<std::u16string_view> pathText(const char16_t* path) {
  if (path == nullptr) return std::nullopt;
  const std::u16string_view text(path);
  if (text.empty() || text.size() >= KR_PATH_CAPACITY) return std::nullopt;
  return text;
}

std::u16string withSeparator(std::u16string_view folder) {
  std::u16string path(folder);
  // An empty folder stays empty; adding a separator would turn it into the root.
  if (!path.empty() && !isPathSeparator(path.back())) path.push_back(kr::platform::kPathSeparator);
  return path;
}

int walk(const std::u16string& folder, KR_DirWalkCallback callback, bool recursive, void* context) {
  const auto entries = kr::platform::listFolder(folder);
  if (!entries) return -1;
  const std::u16string prefix = withSeparator(folder);
  int count = 0;
  bool failed = false;
  // Files first, in name order, so that a callback that ends the listing ends it before any
  // subfolder is entered, whatever the names.
  for (const auto& entry : *entries) {
    if (entry.kind != kr::platform::EntryKind::File) continue;
    const std::u16string path = prefix + entry.name;
    ++count;
    // The file on which the callback stops is included in the count.
    if (callback != nullptr && callback(path.c_str(), 0, context) != 0) return count;
  }
  if (recursive) {
    for (const auto& entry : *entries) {
      if (entry.kind != kr::platform::EntryKind::Folder) continue;
      const int below = walk(withSeparator(prefix + entry.name), callback, true, context);
      if (below < 0) {
        // An unreadable subfolder does not end the walk: its siblings are still visited and their
        // files reported, but the final result is -1.
        failed = true;
      } else {
        count += below;
      }
    }
  }
  return failed ? -1 : count;
}

// Failures are passed over here so that as much as possible is deleted. Whatever remains keeps its
// parent folders from being removed, which the caller sees when it removes the root.
void deleteBelow(const std::u16string& folder) {
  const auto entries = kr::platform::listFolder(folder);
  if (!entries) return;
  const std::u16string prefix = withSeparator(folder);
  for (const auto& entry : *entries) {
    const std::u16string path = prefix + entry.name;
    // Only entries of kind Folder are entered; anything else is deleted as a single file.
    if (entry.kind == kr::platform::EntryKind::Folder) {
      deleteBelow(path);
      kr::platform::removeEmptyFolder(path);
    } else {
      kr::platform::deleteFile(path);
    }
  }
}

}  // namespace

int KR_Path_temp(char16_t* out, const char16_t* name) {
  if (out == nullptr) return 0;
  // The buffer must hold KR_PATH_CAPACITY characters. Clearing it first leaves an empty string on
  // failure and supplies the terminator on success.
  std::fill(out, out + KR_PATH_CAPACITY, u'\0');
  std::u16string path = kr::platform::privateTempFolder();
  if (path.empty()) return 0;
  if (name != nullptr) path += name;
  if (path.size() >= KR_PATH_CAPACITY) return 0;
  std::copy(path.begin(), path.end(), out);
  return 1;
}

int KR_Dir_create(const char16_t* path) {
  const auto text = pathText(path);
  return text && kr::platform::createFolder(*text) ? 1 : 0;
}

int KR_Dir_createPath(const char16_t* path) {
  const auto text = pathText(path);
  if (!text) return 0;
  // Creates the folder before each separator, so the part after the last one is taken as a file
  // name: "a/b/c" makes a and a/b, while "a/b/c/" makes c as well. A leading separator is skipped
  // because the root needs no creating.
  for (std::size_t i = 0; i < text->size(); ++i) {
    if (!isPathSeparator((*text)[i]) || i == 0) continue;
    const std::u16string_view folder = text->substr(0, i);
    if (isPathSeparator(folder.back())) continue;  // doubled separator
    // The second folder test accepts one that something else created between the first test and
    // the create call.
    if (!kr::platform::isFolder(folder) && !kr::platform::createFolder(folder) &&
        !kr::platform::isFolder(folder)) {
      return 0;
    }
  }
  return 1;
}

int KR_Dir_walk(const char16_t* folder, KR_DirWalkCallback callback, int recursive, void* context) {
  const auto text = pathText(folder);
  if (!text) return -1;
  return walk(std::u16string(*text), callback, recursive != 0, context);
}

int KR_Dir_deleteTree(const char16_t* folder) {
  const auto text = pathText(folder);
  if (!text) return 0;
  // Trailing separators are dropped, but a path of separators alone keeps one and still names the
  // root.
  std::u16string root(*text);
  while (root.size() > 1 && isPathSeparator(root.back())) root.pop_back();
  // A folder that is missing or cannot be listed gives 0 before anything is deleted.
  if (!kr::platform::listFolder(root)) return 0;
  deleteBelow(root);
  return kr::platform::removeEmptyFolder(root) ? 1 : 0;
}

int KR_File_delete(const char16_t* path) {
  const auto text = pathText(path);
  return text && kr::platform::deleteFile(*text) ? 1 : 0;
}

int KR_File_copy(const char16_t* source, const char16_t* destination) {
  const auto from = pathText(source);
  const auto to = pathText(destination);
  return from && to && kr::platform::copyFile(*from, *to) ? 1 : 0;
}

int KR_File_replace(const char16_t* path, const void* data, std::size_t size, std::string* reason) {
  const auto text = pathText(path);
  // Null data is accepted with size 0, which stands for empty contents.
  if (!text || (data == nullptr && size != 0)) {
    if (reason != nullptr) *reason = "no usable file name or data";
    return 0;
  }
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), size);
  return kr::platform::replaceFile(*text, bytes, reason) ? 1 : 0;
}

int KR_File_replacePieces(const char16_t* path, std::span<const std::span<const std::uint8_t>> pieces,
                          std::string* reason) {
  const auto text = pathText(path);
  if (!text) {
    if (reason != nullptr) *reason = "no usable file name or data";
    return 0;
  }
  return kr::platform::replaceFile(*text, pieces, reason) ? 1 : 0;
}

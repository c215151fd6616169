// Folders and files by UTF-16 path. Links are never followed into: a link is listed, deleted
// and copied over as the link itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform {

enum class EntryKind {
  File,          // a regular file, a link to one, or anything else that is not a folder
  Folder,        // a folder (not a link to one)
  LinkToFolder,  // a link whose target is a folder
};

struct FolderEntry {
  std::u16string name;
  EntryKind kind;
};

// The entries of a folder without "." and "..", sorted by name; nullopt when it cannot be listed.
// A name that no UTF-16 path can give back exactly (bytes that are not UTF-8, a backslash) is
// left out: a path made from it would name another file.
std::optional<std::vector<FolderEntry>> listFolder(std::u16string_view path);
// Fails when the path exists already.
bool createFolder(std::u16string_view path);
bool isFolder(std::u16string_view path);       // a folder or a link to one
bool isRegularFile(std::u16string_view path);  // a regular file or a link to one
bool isLink(std::u16string_view path);         // a symbolic link, whatever it names
bool deleteFile(std::u16string_view path);     // also removes a link, never its target
bool removeEmptyFolder(std::u16string_view path);
// Gives the file `from` the name `to` in the same file system, replacing a file of that name in
// one step: there is never a moment without either.
bool renameFile(std::u16string_view from, std::u16string_view to);
// Bytes that the user may still write on the file system that holds the path; nullopt when the
// system cannot tell.
std::optional<std::uint64_t> availableBytes(std::u16string_view path);
// Copies the bytes (and permission bits) of `source` over `destination`; fails when both name
// the same file, and when `destination` is a link, which is never written through.
bool copyFile(std::u16string_view source, std::u16string_view destination);

// Creates files and folders below a root folder by relative components, refusing to pass through
// or write to any link below the root, so that nothing ends up outside it.
class ConfinedFolder {
 public:
  explicit ConfinedFolder(std::u16string_view root);
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  bool valid() const { return rootHandle_ >= 0; }
  // Each component is one plain name (no separator, not "." or ".."); missing folders are made.
  bool makeFolders(std::span<const std::u16string> folders);
  // Creates or truncates the file `name` in `folders` for writing; null on failure.
  std::FILE* createFile(std::span<const std::u16string> folders, std::u16string_view name);

 private:
  std::intptr_t openFolders(std::span<const std::u16string> folders);  // a handle to close, or -1
  std::intptr_t rootHandle_ = -1;  // the system's handle of the root folder
};

}  // namespace kr::platform

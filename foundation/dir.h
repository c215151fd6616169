// Folders and whole files by UTF-16 path: the private temporary folder, creating, walking and
// deleting folders, deleting and copying files.
//
// Paths are zero-terminated UTF-16 texts of fewer than KR_PATH_CAPACITY characters; both '/'
// and '\\' separate components. Links are never followed into: a walk does not enter a link to
// a folder, and deleting a tree removes links, not what they point to.
#pragma once

#include <cstddef>
#include <span>
#include <string>

inline constexpr std::size_t KR_PATH_CAPACITY = 1024;

// Zero-fills `out` (KR_PATH_CAPACITY characters), then stores the user's private temporary
// folder with a trailing separator followed by `name` (null: nothing appended).
// 1 on success; 0 when there is no such folder or the result does not fit.
int KR_Path_temp(char16_t* out, const char16_t* name);

// 1 when the folder was made; 0 otherwise, also when it exists already.
int KR_Dir_create(const char16_t* path);
// Makes every missing folder named before a separator; a last component without a separator
// after it is a file name and is not made. 1 when all those folders exist afterwards. The
// process's current folder is left alone.
int KR_Dir_createPath(const char16_t* path);

// Called with each file's full path, 0, and the context; a nonzero result ends the listing of
// the folder that holds the file (the folders above it go on).
using KR_DirWalkCallback = int (*)(const char16_t* path, int reserved, void* context);
// Number of files passed to the callback (which may be null), or -1 when the folder, or with
// `recursive` any folder below it, cannot be listed.
int KR_Dir_walk(const char16_t* folder, KR_DirWalkCallback callback, int recursive, void* context);
// Deletes everything below the folder, then the folder. Items that cannot be deleted stay;
// 1 when the folder is gone, else 0.
int KR_Dir_deleteTree(const char16_t* folder);

// 1 when the file was deleted.
int KR_File_delete(const char16_t* path);
// Copies `source` over `destination`, replacing an existing file: 1 or 0.
int KR_File_copy(const char16_t* source, const char16_t* destination);
// Replaces the file's contents with the `size` bytes at `data` so that a failure leaves the
// previous file as it was: a new file beside it is renamed over it once every byte is on the
// disk. A path that names something other than a regular file (or a link to one) is refused.
// 1, or 0 with the file untouched, no file left over, and the system's reason in `reason` (may
// be null). What an earlier save that was killed left beside the file is removed
// (platform::replaceFile).
int KR_File_replace(const char16_t* path, const void* data, std::size_t size, std::string* reason);
// KR_File_replace for a file whose bytes are pieces that lie in different places, written one
// after the other.
int KR_File_replacePieces(const char16_t* path, std::span<const std::span<const std::uint8_t>> pieces,
                          std::string* reason);

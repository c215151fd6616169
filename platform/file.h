// Opening runtime-library FILE streams by UTF-16 path, whole-file saves that cannot leave a
// half-written file behind, and why a file cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr::platform {

// Whether a path whose last component is a symbolic link is followed to the file it names or
// refused (errno ELOOP). A file that the tool writes into a folder it does not own, such as a
// device's root, must lie in that folder: a link put there is refused, never written through.
enum class LinkRule { kFollow, kRefuse };

// mode is a runtime-library mode text such as "rb"; null when the file cannot be opened. Nothing
// ever waits for another process: a file opened for reading only must be a regular file (a FIFO
// or a device would block the reader or never end), and a FIFO that no one reads is not opened
// for writing.
std::FILE* openFile(std::u16string_view path, const char* mode, LinkRule links = LinkRule::kFollow);
// Makes a new file for writing; null when anything (a file, a folder, a link) already has the
// name, so that nothing is ever written through a link that someone else put there.
std::FILE* createNewFile(std::u16string_view path);
// Creates or truncates the file for writing, unbuffered, so that every write has reached the
// medium when it returns: for files that a device reads as they are written, in its root, so a
// link at the path is always refused (LinkRule::kRefuse).
std::FILE* openFileWriteThrough(std::u16string_view path);
// A file written through to the medium without the runtime library's streams: every write is
// one system call (more only when the system takes part of it) and on the medium when it
// returns. For files that a device reads as they are written, a frame at a time.
struct ThroughFile;
// Creates or truncates the file; null when it cannot be opened.
ThroughFile* openThroughFile(std::u16string_view path);
// Closes the file (null is ignored): false when the system reported an error.
bool closeThroughFile(ThroughFile* file);
// The number of bytes written, or -1 when none could be.
std::int64_t writeThroughFile(ThroughFile* file, const void* data, std::size_t length);
bool seekThroughFile(ThroughFile* file, std::int64_t offset);
// The position, or -1.
std::int64_t throughFilePosition(ThroughFile* file);
// The size, or 0 when the system cannot tell.
std::int64_t throughFileSize(ThroughFile* file);
// Waits until the medium holds everything written.
bool syncThroughFile(ThroughFile* file);
// Hands what the stream still buffers to the system and waits until the medium holds it.
bool syncFile(std::FILE* file);

// Why the file cannot be read as a regular file: the system's reason ("No such file or
// directory", "Permission denied") or "not a regular file"; nothing when it can.
std::optional<std::string> unreadableReason(std::u16string_view path);

// Replaces the file's contents with `bytes` so that a failure leaves the previous file as it was:
// the bytes go into a new file in the same folder, which is renamed over the file only once all
// of them are on the disk. A link is followed: the file it names gets the bytes. An existing file
// keeps its permissions. Refused when the path names something other than a regular file. True
// on success; otherwise false with the reason in `reason` (when given), and no file left over.
// A save that was killed part way leaves its new file (".NAME." and eight hexadecimal digits)
// beside the file; the next save removes such files, unless a save under way still writes one.
bool replaceFile(std::u16string_view path, std::span<const std::uint8_t> bytes, std::string* reason);
// The same with the file's bytes in pieces that lie in different places, written one after the
// other: a file made of a header and a large block needs no copy of the block.
bool replaceFile(std::u16string_view path, std::span<const std::span<const std::uint8_t>> pieces,
                 std::string* reason);

}  // namespace kr::platform

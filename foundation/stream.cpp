#include "foundation/stream.h"

#include <cstdarg>
#include <cstring>
#include <limits>
#include <string_view>

#include "foundation/memory.h"
#include "foundation/text.h"
#include "platform/file.h"

namespace {

// ---- file backing: thin wrappers over the buffered FILE functions ----

std::FILE* asFile(void* handle) {
  return static_cast<std::FILE*>(handle);
}

void fileClose(void* handle) {
  std::fclose(asFile(handle));
}

int fileSeek(void* handle, std::int64_t offset) {
  // fseek takes a long, so an offset that does not fit is refused here instead of being cut to a
  // wrong position.
  if (offset < 0 || offset > std::numeric_limits<long>::max()) return 0;
  return std::fseek(asFile(handle), static_cast<long>(offset), SEEK_SET) == 0 ? 1 : 0;
}

std::int64_t fileTell(void* handle) {
  return std::ftell(asFile(handle));
}

std::int64_t fileRead(void* handle, void* buffer, std::size_t length) {
  const std::size_t got = std::fread(buffer, 1, length, asFile(handle));
  // End of file and a read error both give -1; a short read gives the smaller count.
  return got == 0 ? -1 : static_cast<std::int64_t>(got);
}

std::int64_t fileWrite(void* handle, const void* data, std::size_t length) {
  const std::size_t put = std::fwrite(data, 1, length, asFile(handle));
  return put == 0 ? -1 : static_cast<std::int64_t>(put);
}

std::int64_t fileSize(void* handle) {
  return KR_File_size(asFile(handle));
}

int fileFlush(void* handle) {
  return std::fflush(asFile(handle));
}

// feof turns true only after a read has run into the end, so a file whose last byte was just read
// exactly still gives 0.
int fileEof(void* handle) {
  return std::feof(asFile(handle)) != 0 ? 1 : 0;
}

constexpr DataStreamOperations kFileOperations{fileClose, fileSeek, fileTell,  fileRead,
                                               fileWrite, fileSize, fileFlush, fileEof};
// A file opened for reading has no write operation: not every runtime library refuses a write
// into a read-only stream (some buffer it and fail only at the flush, or never).
constexpr DataStreamOperations kReadFileOperations{fileClose, fileSeek, fileTell,  fileRead,
                                                   nullptr,   fileSize, fileFlush, fileEof};

// ---- write-through file backing: no buffer of the runtime library; each write goes to the
// system as it is (a frame device's file takes one write per frame) ----

kr::platform::ThroughFile* asThroughFile(void* handle) {
  return static_cast<kr::platform::ThroughFile*>(handle);
}

void throughClose(void* handle) {
  kr::platform::closeThroughFile(asThroughFile(handle));
}

int throughSeek(void* handle, std::int64_t offset) {
  return kr::platform::seekThroughFile(asThroughFile(handle), offset) ? 1 : 0;
}

std::int64_t throughTell(void* handle) {
  return kr::platform::throughFilePosition(asThroughFile(handle));
}

std::int64_t throughWrite(void* handle, const void* data, std::size_t length) {
  return kr::platform::writeThroughFile(asThroughFile(handle), data, length);
}

std::int64_t throughSize(void* handle) {
  return kr::platform::throughFileSize(asThroughFile(handle));
}

// Nothing is held back to flush.
int throughFlush(void*) {
  return 0;
}

constexpr DataStreamOperations kWriteThroughOperations{throughClose, throughSeek, throughTell,  nullptr,
                                                       throughWrite, throughSize, throughFlush, nullptr};

// ---- memory backing ----

constexpr std::size_t kGrowableStart = 1024;

MemoryBlock* asBlock(void* handle) {
  return static_cast<MemoryBlock*>(handle);
}

// These three helpers need start <= cursor <= limit; otherwise the cast would turn a negative
// distance into a huge size.
std::size_t used(const MemoryBlock& b) {
  return static_cast<std::size_t>(b.cursor - b.start);
}
std::size_t room(const MemoryBlock& b) {
  return static_cast<std::size_t>(b.limit - b.cursor);
}
std::size_t capacity(const MemoryBlock& b) {
  return static_cast<std::size_t>(b.limit - b.start);
}

void memoryClose(void* handle) {
  MemoryBlock* b = asBlock(handle);
  // Only a block the stream allocated is freed; a caller's block outlives the stream. The
  // MemoryBlock record itself is freed in both cases.
  if (b->owned != 0) KR_Mem_free(b->start);
  KR_Mem_free(b);
}

int memorySeek(void* handle, std::int64_t offset) {
  MemoryBlock* b = asBlock(handle);
  // An offset equal to the capacity is allowed and puts the cursor at the limit. Seeking never
  // grows a block: with 1024 bytes, 1024 succeeds and 1025 gives 0.
  if (b->start == nullptr || offset < 0 || static_cast<std::uint64_t>(offset) > capacity(*b)) return 0;
  b->cursor = b->start + offset;
  return 1;
}

std::int64_t memoryTell(void* handle) {
  const MemoryBlock* b = asBlock(handle);
  return b->start == nullptr ? -1 : static_cast<std::int64_t>(used(*b));
}

std::int64_t memoryRead(void* handle, void* buffer, std::size_t length) {
  MemoryBlock* b = asBlock(handle);
  if (b->start == nullptr) return 0;
  // The bound is the limit, not the last byte written. In an owned block the zero-filled rest of
  // the capacity can therefore be read too.
  const std::size_t n = length < room(*b) ? length : room(*b);
  if (n > 0) std::memcpy(buffer, b->cursor, n);
  b->cursor += n;
  return static_cast<std::int64_t>(n);
}

// Doubles an owned block until `needed` bytes fit. The bytes up to the cursor move along; on
// allocation failure the block stays as it was and the write is cut at its limit.
void growOwned(MemoryBlock& b, std::size_t needed) {
  std::size_t cap = capacity(b) == 0 ? kGrowableStart : capacity(b);
  // Starting from 1024, a need of 3000 bytes goes through 2048 to 4096.
  while (cap < needed) {
    if (cap > std::numeric_limits<std::size_t>::max() / 2) return;
    cap *= 2;
  }
  auto* fresh = static_cast<std::uint8_t*>(KR_Mem_alloc(cap));
  if (fresh == nullptr) return;
  std::memset(fresh, 0, cap);
  // Bytes after the cursor need no copy: growth happens only when the pending write is longer than
  // the room left, so that write covers them.
  const std::size_t keep = used(b);
  if (keep > 0) std::memcpy(fresh, b.start, keep);
  // The old block goes away here, so a pointer taken from it earlier becomes invalid.
  KR_Mem_free(b.start);
  b.start = fresh;
  b.cursor = fresh + keep;
  b.limit = fresh + cap;
}

std::int64_t memoryWrite(void* handle, const void* data, std::size_t length) {
  MemoryBlock* b = asBlock(handle);
  if (b->start == nullptr) return 0;
  if (b->owned != 0 && length > room(*b)) {
    const std::size_t before = used(*b);
    // The check keeps before + length from wrapping round to a small number. Without growth, the
    // write below is cut to the room that is left.
    if (length <= std::numeric_limits<std::size_t>::max() - before) growOwned(*b, before + length);
  }
  const std::size_t n = length < room(*b) ? length : room(*b);
  if (n > 0) std::memcpy(b->cursor, data, n);
  b->cursor += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t memorySize(void* handle) {
  const MemoryBlock* b = asBlock(handle);
  // The size follows the cursor: after writing 100 bytes and seeking to 20 it is 20. Take it
  // before rewinding.
  return b->start == nullptr ? 0 : static_cast<std::int64_t>(used(*b));
}

int memoryFlush(void*) {
  return 0;
}

int memoryEof(void* handle) {
  const MemoryBlock* b = asBlock(handle);
  return b->start == nullptr || b->cursor >= b->limit ? 1 : 0;
}

constexpr DataStreamOperations kMemoryOperations{memoryClose, memorySeek, memoryTell,  memoryRead,
                                                 memoryWrite, memorySize, memoryFlush, memoryEof};

// ---- shared helpers ----

// A wrapper runs an operation only on an open stream whose slot is filled.
template <class Op>
bool canRun(const DataStream* stream, Op DataStream::*slot) {
  return stream != nullptr && stream->handle != nullptr && stream->*slot != nullptr;
}

// The modes that open a file for writing; any other mode reads.
bool writes(int mode) {
  return mode == KR_STREAM_WRITE || mode == KR_STREAM_APPEND || mode == KR_STREAM_WRITE_THROUGH ||
         mode == KR_STREAM_WRITE_NO_LINK;
}

bool endsWithTxt(std::u16string_view path) {
  // A path needs at least one character before the ending, but no dot: "txt" alone fails, while
  // "atxt" matches.
  if (path.size() <= 3) return false;
  const std::u16string_view tail = path.substr(path.size() - 3);
  const char16_t want[] = u"txt";
  for (std::size_t i = 0; i < 3; ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != want[i]) return false;
  }
  return true;
}

// Leaves the position after a UTF-16 mark and records it; without one the position is 0.
void detectTextMark(DataStream& stream) {
  std::uint8_t mark[2] = {0, 0};
  if (KR_Stream_read(&stream, mark, 2) == 2) {
    if (mark[0] == 0xFF && mark[1] == 0xFE) {
      stream.textEncoding = KR_TEXT_UTF16LE;
      return;
    }
    if (mark[0] == 0xFE && mark[1] == 0xFF) {
      stream.textEncoding = KR_TEXT_UTF16BE;
      return;
    }
  }
  // Reached for a file shorter than two bytes as well as for one without a mark, so the bytes just
  // tried are read again as data.
  KR_Stream_seek(&stream, 0);
}

std::int64_t formatAndWrite(DataStream* stream, const char* format, std::va_list args) {
  constexpr std::size_t kFirstTry = 8192;
  char local[kFirstTry];
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
  va_copy(again, args);
  const int needed = std::vsnprintf(local, kFirstTry, format, args);
  std::int64_t result = -1;
  if (needed < 0) {
    result = -1;
  } else if (static_cast<std::size_t>(needed) < kFirstTry) {
    // needed leaves out the terminator: 8191 characters still fit the local buffer, while 8192
    // take the other branch and allocate 8193 bytes.
    result = KR_Stream_write(stream, local, static_cast<std::size_t>(needed));
  } else {
    const std::size_t bytes = static_cast<std::size_t>(needed) + 1;
    char* big = static_cast<char*>(KR_Mem_alloc(bytes));
    if (big != nullptr) {
      const int again_n = std::vsnprintf(big, bytes, format, again);
      if (again_n >= 0) result = KR_Stream_write(stream, big, static_cast<std::size_t>(again_n));
      KR_Mem_free(big);
    }
  }
  va_end(again);
  return result;
}

}  // namespace

DataStream* KR_Stream_attach(std::uint8_t mode, void* handle, const DataStreamOperations& ops) {
  auto* stream = static_cast<DataStream*>(KR_Mem_alloc(sizeof(DataStream)));
  if (stream == nullptr) {
    // Ownership of the handle passes even on failure, so callers must not release it again after a
    // null result.
    if (handle != nullptr && ops.close != nullptr) ops.close(handle);
    return nullptr;
  }
  *stream = DataStream{};
  stream->refCount = 1;
  stream->mode = mode;
  stream->handle = handle;
  stream->close = ops.close;
  stream->seek = ops.seek;
  stream->tell = ops.tell;
  stream->read = ops.read;
  stream->write = ops.write;
  stream->size = ops.size;
  stream->flush = ops.flush;
  stream->eof = ops.eof;
  return stream;
}

DataStream* KR_Stream_openFile(const char16_t* path, int mode) {
  if (path == nullptr) return nullptr;
  if (mode == KR_STREAM_WRITE_THROUGH) {
    kr::platform::ThroughFile* file = kr::platform::openThroughFile(std::u16string_view(path));
    if (file == nullptr) return nullptr;
    return KR_Stream_attach(KR_STREAM_WRITE_THROUGH, file, kWriteThroughOperations);
  }
  std::FILE* file = KR_File_open(mode, path);
  if (file == nullptr) return nullptr;
  DataStream* stream = KR_Stream_attach(static_cast<std::uint8_t>(mode), file,
                                        writes(mode) ? kFileOperations : kReadFileOperations);
  if (stream == nullptr) return nullptr;
  if (endsWithTxt(path)) {
    detectTextMark(*stream);
  }
  return stream;
}

DataStream* KR_Stream_openMemory(void* block, std::size_t size, int mode) {
  auto* b = static_cast<MemoryBlock*>(KR_Mem_alloc(sizeof(MemoryBlock)));
  if (b == nullptr) return nullptr;
  if (block == nullptr) {
    auto* fresh = static_cast<std::uint8_t*>(KR_Mem_alloc(kGrowableStart));
    if (fresh == nullptr) {
      KR_Mem_free(b);
      return nullptr;
    }
    std::memset(fresh, 0, kGrowableStart);
    *b = MemoryBlock{1, fresh, fresh, fresh + kGrowableStart};
  } else {
    auto* start = static_cast<std::uint8_t*>(block);
    *b = MemoryBlock{0, start, start, start + size};
  }
  // If attaching fails, memoryClose frees the record and, when owned, the 1024-byte block, so
  // nothing is left to undo here.
  return KR_Stream_attach(static_cast<std::uint8_t>(mode), b, kMemoryOperations);
}

void KR_Stream_close(DataStream* stream) {
  if (stream == nullptr) return;
  if (stream->refCount > 0) --stream->refCount;
  if (stream->refCount > 0) return;
  if (writes(stream->mode) && canRun(stream, &DataStream::flush)) {
    stream->flush(stream->handle);
  }
  if (stream->handle != nullptr) {
    if (stream->close != nullptr) stream->close(stream->handle);
    stream->handle = nullptr;
  }
  KR_Mem_free(stream);
}

std::int64_t KR_Stream_read(DataStream* stream, void* buffer, std::size_t length) {
  // A request for zero bytes also gives -1, so the backings are not called with an empty length.
  if (!canRun(stream, &DataStream::read) || buffer == nullptr || length == 0) {
    return -1;
  }
  return stream->read(stream->handle, buffer, length);
}

int KR_Stream_readByte(DataStream* stream, std::uint8_t* byte) {
  if (stream == nullptr || byte == nullptr) return 0;
  return KR_Stream_read(stream, byte, 1) == 1 ? 1 : 0;
}

std::int64_t KR_Stream_readLine(DataStream* stream, char* text, std::size_t capacity) {
  if (stream == nullptr || text == nullptr || capacity == 0) return -1;
  std::memset(text, 0, capacity);
  std::size_t count = 0;
  std::uint8_t byte = 0;
  // One place is kept for the terminator: a capacity of 4 takes at most 3 bytes, and a capacity of
  // 1 reads nothing and gives -1.
  while (count + 1 < capacity && KR_Stream_readByte(stream, &byte) == 1) {
    text[count++] = static_cast<char>(byte);
    if (byte == '\n') {
      if (stream->textEncoding != KR_TEXT_PLAIN) {
        std::uint8_t high = 0;
        KR_Stream_readByte(stream, &high);
      }
      // Trimming changes the text but not count. A blank line therefore gives an empty text and 1,
      // which callers can tell from the -1 at the end.
      KR_Str_trimRight(text);
      break;
    }
  }
  text[count] = '\0';
  return count == 0 ? -1 : static_cast<std::int64_t>(count);
}

std::int64_t KR_Stream_write(DataStream* stream, const void* data, std::size_t length) {
  if (!canRun(stream, &DataStream::write) || data == nullptr || length == 0) {
    return -1;
  }
  return stream->write(stream->handle, data, length);
}

// A format that produces no characters gives -1, since KR_Stream_write refuses a length of zero.
std::int64_t KR_Stream_printf(DataStream* stream, const char* format, ...) {
  if (stream == nullptr || format == nullptr) return -1;
  std::va_list args;
  va_start(args, format);
  const std::int64_t result = formatAndWrite(stream, format, args);
  va_end(args);
  return result;
}

int KR_Stream_seek(DataStream* stream, std::int64_t offset) {
  if (!canRun(stream, &DataStream::seek)) return 0;
  return stream->seek(stream->handle, offset);
}

std::int64_t KR_Stream_tell(DataStream* stream) {
  if (!canRun(stream, &DataStream::tell)) return 0;
  return stream->tell(stream->handle);
}

std::int64_t KR_Stream_size(DataStream* stream) {
  if (!canRun(stream, &DataStream::size)) return 0;
  return stream->size(stream->handle);
}

int KR_Stream_sync(DataStream* stream) {
  if (stream == nullptr || stream->handle == nullptr) return 0;
  if (stream->close == memoryClose) return 1;
  if (stream->close == throughClose)
    return kr::platform::syncThroughFile(asThroughFile(stream->handle)) ? 1 : 0;
  if (stream->close != fileClose) return 0;
  return kr::platform::syncFile(asFile(stream->handle)) ? 1 : 0;
}

// The pointer holds only until a write grows an owned block or the stream is closed, so fetch it
// again after writing.
std::uint8_t* KR_Stream_memoryBuffer(DataStream* stream) {
  if (stream == nullptr || stream->handle == nullptr || stream->close != memoryClose) return nullptr;
  return asBlock(stream->handle)->start;
}

std::FILE* KR_File_open(int mode, const char16_t* path) {
  if (path == nullptr) return nullptr;
  const std::u16string_view name(path);
  switch (mode) {
    case KR_STREAM_WRITE:
      return kr::platform::openFile(name, "wb");
    case KR_STREAM_APPEND:
      return kr::platform::openFile(name, "ab");
    case KR_STREAM_WRITE_THROUGH:
      return kr::platform::openFileWriteThrough(name);
    case KR_STREAM_WRITE_NO_LINK:
      return kr::platform::openFile(name, "wb", kr::platform::LinkRule::kRefuse);
    default:
      return kr::platform::openFile(name, "rb");
  }
}

std::int64_t KR_File_size(std::FILE* file) {
  if (file == nullptr) return 0;
  // The position is saved first because measuring moves it to the end; it is put back before
  // returning, even when the second ftell fails.
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < 0 ? 0 : end;
}

std::uint8_t* KR_File_load(const char16_t* path, std::size_t* size) {
  // Clearing the size first means that the failure paths below need not set it.
  if (size != nullptr) *size = 0;
  if (path == nullptr || size == nullptr) return nullptr;
  std::FILE* file = KR_File_open(KR_STREAM_READ, path);
  if (file == nullptr) return nullptr;
  const std::int64_t length = KR_File_size(file);
  std::uint8_t* block = nullptr;
  // An empty file leaves block null and so gives the same result as a failure. The upper bound
  // matters where size_t is narrower than 64 bits.
  if (length > 0 && static_cast<std::uint64_t>(length) <= std::numeric_limits<std::size_t>::max()) {
    block = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(length)));
  }
  if (block != nullptr) {
    // A file that shrank since its length was taken gives what is there.
    const std::size_t got = std::fread(block, 1, static_cast<std::size_t>(length), file);
    if (got == 0) {
      KR_Mem_free(block);
      block = nullptr;
    } else {
      *size = got;
    }
  }
  std::fclose(file);
  return block;
}

// DataStream: every bulk read and write of the system goes through one small record that holds
// a handle to its backing object and a table of eight operations. Code that parses or produces
// data takes a DataStream and never knows what is behind it.
//
// Backings here: a file on disk (the runtime library's FILE) and a block of memory (a caller's
// block, or a growable block that the stream owns). The TCP connection backing lives with the
// connection code (net/); it, and any further backing, is made with KR_Stream_attach from an
// operation table whose unused slots stay null.
//
// Results: reads and writes give the count transferred, or -1 when nothing was done (a file
// read at end of file gives -1, a memory read at the end gives 0, a connection read gives 0
// when the peer has closed); seek gives 1 or 0; tell and size give 0 for a stream without the
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "foundation/printf_format.h"

// The eight operations, in this order. Each takes the stream's handle.
using KR_StreamCloseOp = void (*)(void* handle);
using KR_StreamSeekOp = int (*)(void* handle, std::int64_t offset);  // absolute, from the start
using KR_StreamTellOp = std::int64_t (*)(void* handle);
using KR_StreamReadOp = std::int64_t (*)(void* handle, void* buffer, std::size_t length);
using KR_StreamWriteOp = std::int64_t (*)(void* handle, const void* data, std::size_t length);
using KR_StreamSizeOp = std::int64_t (*)(void* handle);
using KR_StreamFlushOp = int (*)(void* handle);
using KR_StreamEofOp = int (*)(void* handle);

// Stream modes.
enum : std::uint8_t {
  KR_STREAM_READ = 0,
  KR_STREAM_WRITE = 1,  // create or truncate
  KR_STREAM_APPEND = 2,
  KR_STREAM_CONNECTION = 3,
  KR_STREAM_WRITE_THROUGH = 4,  // create or truncate; every write is on the medium when it returns;
                                // a link at the path is refused (the file is a device's)
  KR_STREAM_WRITE_NO_LINK = 5,  // as KR_STREAM_WRITE, but a link at the path is refused: for files
                                // in a folder the tool does not own, which must lie in it
};

// Text encoding marks found at the start of a "*.txt" file opened for reading.
enum : std::uint8_t {
  KR_TEXT_PLAIN = 0,
  KR_TEXT_UTF16LE = 1,  // began with FF FE
  KR_TEXT_UTF16BE = 2,  // began with FE FF
};

struct DataStream {
  std::uint8_t refCount;      // 1 at open; the stream is torn down when close brings it to 0
  std::uint8_t mode;          // KR_STREAM_*; for memory streams the creator's value
  std::uint8_t textEncoding;  // KR_TEXT_*
  void* handle;               // FILE*, MemoryBlock*, TcpConnection*; null once closed
  KR_StreamCloseOp close;
  KR_StreamSeekOp seek;
  KR_StreamTellOp tell;
  KR_StreamReadOp read;
  KR_StreamWriteOp write;
  KR_StreamSizeOp size;
  KR_StreamFlushOp flush;
  KR_StreamEofOp eof;
};

// The handle of a memory stream.
struct MemoryBlock {
  std::uint32_t owned;   // 1: the stream allocated the block and frees it on close
  std::uint8_t* start;   // first byte
  std::uint8_t* cursor;  // current read/write position
  std::uint8_t* limit;   // end of the readable data (caller's block) or of the capacity (owned block)
};

// An operation table for KR_Stream_attach; slots a backing lacks stay null.
struct DataStreamOperations {
  KR_StreamCloseOp close = nullptr;
  KR_StreamSeekOp seek = nullptr;
  KR_StreamTellOp tell = nullptr;
  KR_StreamReadOp read = nullptr;
  KR_StreamWriteOp write = nullptr;
  KR_StreamSizeOp size = nullptr;
  KR_StreamFlushOp flush = nullptr;
  KR_StreamEofOp eof = nullptr;
};

// The extension point for backings: a new stream (refCount 1) over `handle`, which it owns from
// then on (the close operation releases it). Null when the record cannot be allocated; the
// handle is then released through ops.close so that the caller never has to.
DataStream* KR_Stream_attach(std::uint8_t mode, void* handle, const DataStreamOperations& ops);

// mode 0 read, 1 write, 2 append, 4 write through, 5 write refusing a link; any other value reads. Null when
// the file cannot be opened. A path ending in "txt" (any case) opened for reading is checked for a UTF-16
// mark: with one the position stays after it and textEncoding tells which; without, the position is 0.
DataStream* KR_Stream_openFile(const char16_t* path, int mode);
// A null block makes a growable write stream over an owned 1024-byte block that doubles as
// needed; a non-null block is wrapped (never freed, never grown) for reading and writing up to
// block + size.
DataStream* KR_Stream_openMemory(void* block, std::size_t size, int mode);
// Drops one reference; the last one flushes a write or append stream, releases the handle and
// frees the record. Null is ignored.
void KR_Stream_close(DataStream* stream);

std::int64_t KR_Stream_read(DataStream* stream, void* buffer, std::size_t length);
// 1 when exactly one byte was read, else 0.
int KR_Stream_readByte(DataStream* stream, std::uint8_t* byte);
// Reads one line byte by byte (never past its line feed) into a zero-filled buffer, at most
// capacity - 1 bytes, trailing white space removed. Bytes consumed (line feed included), or -1
// when not a single byte could be read. A line longer than the buffer continues on the next call.
std::int64_t KR_Stream_readLine(DataStream* stream, char* text, std::size_t capacity);
std::int64_t KR_Stream_write(DataStream* stream, const void* data, std::size_t length);
// Writes the formatted 8-bit text without its terminator; the write result, or -1.
std::int64_t KR_Stream_printf(DataStream* stream, const char* format, ...) KR_PRINTF_FORMAT(2, 3);
int KR_Stream_seek(DataStream* stream, std::int64_t offset);
std::int64_t KR_Stream_tell(DataStream* stream);
// File streams: the file's length. Memory streams: the distance from the start to the cursor,
// which after sequential writes is the number of bytes written.
std::int64_t KR_Stream_size(DataStream* stream);
// Waits until what was written through the stream is on the medium: 1 when it is (memory streams
// always), 0 when the system reports a failure or the stream has no such backing.
int KR_Stream_sync(DataStream* stream);
// The first byte of a memory stream's block; null for any other stream.
std::uint8_t* KR_Stream_memoryBuffer(DataStream* stream);

// FILE opened by UTF-16 path with "rb" (mode 0 and unknown modes), "wb" (1), "ab" (2),
// unbuffered for writing through to the medium (4), or "wb" refusing a link at the path (5).
std::FILE* KR_File_open(int mode, const char16_t* path);
// The file's length, the position left where it was; 0 when it cannot be found out.
std::int64_t KR_File_size(std::FILE* file);
// The whole file in a new block (KR_Mem_free it), its length in *size. Null, with *size 0, for a
// null argument, a file that cannot be opened, an empty file or no memory.
std::uint8_t* KR_File_load(const char16_t* path, std::size_t* size);

namespace kr {

// Owns a stream and closes it when it goes out of scope.
struct StreamCloser {
  void operator()(DataStream* stream) const { KR_Stream_close(stream); }
};
using StreamPtr = std::unique_ptr<DataStream, StreamCloser>;

}  // namespace kr

#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "scratch_dir.h"

namespace {

using kr::test::ScratchDir;

using kr::StreamPtr;

// Only for memory streams: the cast is unchecked, and the handle of another backing is not a
// MemoryBlock.
MemoryBlock& blockOf(DataStream* s) {
  return *static_cast<MemoryBlock*>(s->handle);
}

TEST(FileStream, TextMarkIsDetectedOnlyForTxtNames) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t position;
    std::uint8_t encoding;
  };
  // A recognised two-byte mark is consumed, so reading starts at position 2. A single byte cannot
  // be a mark and has to stay readable, hence position 0. The extension matches in any letter
  // case. The first literal is split because the letter a after \xFE would be taken as another hex
  // digit.
  const Case cases[] = {
      {"little.TXT",
       "\xFF\xFE"
       "a\0",
       2, KR_TEXT_UTF16LE},
      {"big.txt", "\xFE\xFF\0a", 2, KR_TEXT_UTF16BE},
      {"plain.Txt", "ab", 0, KR_TEXT_PLAIN},
      {"one.txt", "\xFF", 0, KR_TEXT_PLAIN},
      {"empty.txt", "", 0, KR_TEXT_PLAIN},
      {"data.bin", "\xFF\xFE", 0, KR_TEXT_PLAIN},
      {"file.tx", "\xFF\xFE", 0, KR_TEXT_PLAIN},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = dir.put(c.name, c.bytes);
    StreamPtr s(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KR_Stream_tell(s.get()), c.position);
    EXPECT_EQ(s->textEncoding, c.encoding);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->mode, KR_STREAM_READ);
  }
}

TEST(FileStream, ThreeLetterPathIsNotExamined) {
  ScratchDir dir;
  dir.put("txt", "\xFF\xFE");
  const auto previous = std::filesystem::current_path();
  // The path has to be exactly these three letters, which works only from inside the folder.
  std::filesystem::current_path(dir.path());
  StreamPtr s(KR_Stream_openFile(u"txt", KR_STREAM_READ));
  // The current folder belongs to the whole process, so it is put back before a failing check can
  // leave the test. The file that is already open is not affected.
  std::filesystem::current_path(previous);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->textEncoding, KR_TEXT_PLAIN);
  EXPECT_EQ(KR_Stream_tell(s.get()), 0);
}

TEST(FileStream, WriteAppendAndReadBackThroughUtf16Path) {
  ScratchDir dir;
  // The name is not ASCII, so the test also covers the conversion of the UTF-16 path to the name
  // on disk.
  const std::u16string path = dir.wide("数据.txt");
  {
    StreamPtr w(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(KR_Stream_tell(w.get()), 0);
    EXPECT_EQ(KR_Stream_write(w.get(), "line one\r\n", 10), 10);
  }
  {
    StreamPtr a(KR_Stream_openFile(path.c_str(), KR_STREAM_APPEND));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(KR_Stream_printf(a.get(), "%s %d\n", "line", 2), 7);
  }
  EXPECT_EQ(dir.read("数据.txt"), "line one\r\nline 2\n");

  StreamPtr r(KR_Stream_openFile(path.c_str(), 7));  // an unknown mode reads
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(KR_Stream_size(r.get()), 17);
  char line[64];
  // The result counts the bytes taken from the stream, line end included, while the buffer gets
  // the text without it: 10 bytes read, 8 characters kept.
  EXPECT_EQ(KR_Stream_readLine(r.get(), line, sizeof line), 10);
  EXPECT_STREQ(line, "line one");
  EXPECT_EQ(KR_Stream_write(r.get(), "x", 1), -1) << "a read-only file writes nothing";
  EXPECT_EQ(KR_Stream_readLine(r.get(), line, sizeof line), 7);
  EXPECT_STREQ(line, "line 2");
  // -1 marks the end, and the buffer is emptied so that the previous line does not linger in it.
  EXPECT_EQ(KR_Stream_readLine(r.get(), line, sizeof line), -1);
  EXPECT_STREQ(line, "");
}

TEST(FileStream, ReadAtEndGivesMinusOneAndMissingFilesGiveNull) {
  ScratchDir dir;
  const std::u16string path = dir.put("three.bin", "abc");
  StreamPtr s(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  ASSERT_NE(s, nullptr);
  char buf[8];
  EXPECT_EQ(KR_Stream_read(s.get(), buf, sizeof buf), 3) << "a file that ends early gives what it has";
  EXPECT_EQ(KR_Stream_read(s.get(), buf, sizeof buf), -1);
  EXPECT_EQ(s->eof(s->handle), 1);
  // Seeking back must also lift the end state, otherwise the next read would still give -1.
  EXPECT_EQ(KR_Stream_seek(s.get(), 1), 1);
  EXPECT_EQ(KR_Stream_read(s.get(), buf, 1), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(KR_Stream_memoryBuffer(s.get()), nullptr);

  EXPECT_EQ(KR_Stream_openFile(dir.wide("absent.bin").c_str(), KR_STREAM_READ), nullptr);
  // Writing creates a missing file but not the folders that lead to it.
  EXPECT_EQ(KR_Stream_openFile(dir.wide("no/such/dir.bin").c_str(), KR_STREAM_WRITE), nullptr);
  EXPECT_EQ(KR_Stream_openFile(nullptr, KR_STREAM_READ), nullptr);
  EXPECT_EQ(KR_Stream_openFile(u"", KR_STREAM_READ), nullptr);
}

TEST(FileStream, FileSizeKeepsThePosition) {
  ScratchDir dir;
  const std::u16string path = dir.put("ten.bin", "0123456789");
  std::FILE* f = KR_File_open(KR_STREAM_READ, path.c_str());
  ASSERT_NE(f, nullptr);
  // Position 4 is neither the start nor the end, so a size query that left the file at either
  // would be noticed.
  ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  EXPECT_EQ(KR_File_size(f), 10);
  EXPECT_EQ(std::ftell(f), 4);
  std::fclose(f);
  EXPECT_EQ(KR_File_size(nullptr), 0);
  EXPECT_EQ(KR_File_open(KR_STREAM_READ, nullptr), nullptr);
}

TEST(FileLoad, WholeFileEmptyFileAndBadArguments) {
  ScratchDir dir;
  std::string big(70000, '\0');
  // The values repeat every 256 bytes and include zeros, so a load that stopped at a zero byte
  // would fail.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::u16string bigPath = dir.put("big.bin", big);
  // The odd starting value shows whether the call really sets the size; after a failure it has to
  // be 0.
  std::size_t size = 99;
  std::uint8_t* block = KR_File_load(bigPath.c_str(), &size);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(size, big.size());
  EXPECT_EQ(std::memcmp(block, big.data(), size), 0);
  // The loaded block belongs to the caller, who releases it with KR_Mem_free.
  KR_Mem_free(block);

  size = 99;
  // An empty file gives null and size 0, just like a missing one, so a caller cannot tell the two
  // apart by the result.
  EXPECT_EQ(KR_File_load(dir.put("empty.bin", "").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(KR_File_load(dir.wide("absent.bin").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(KR_File_load(bigPath.c_str(), nullptr), nullptr);
  EXPECT_EQ(KR_File_load(nullptr, &size), nullptr);
}

TEST(MemoryStream, GrowableBlockDoublesAndSizeIsBytesWritten) {
  StreamPtr s(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(blockOf(s.get()).limit - blockOf(s.get()).start, 1024);
  std::vector<std::uint8_t> expected;
  for (int piece = 0; piece < 30; ++piece) {
    std::uint8_t chunk[100];
    for (int i = 0; i < 100; ++i) chunk[i] = static_cast<std::uint8_t>(piece * 100 + i);
    ASSERT_EQ(KR_Stream_write(s.get(), chunk, sizeof chunk), 100);
    expected.insert(expected.end(), chunk, chunk + 100);
  }
  EXPECT_EQ(KR_Stream_size(s.get()), 3000);
  EXPECT_EQ(KR_Stream_tell(s.get()), 3000);
  // 3000 bytes do not fit in 1024 or 2048, so the block has doubled twice.
  EXPECT_EQ(blockOf(s.get()).limit - blockOf(s.get()).start, 4096);
  ASSERT_NE(KR_Stream_memoryBuffer(s.get()), nullptr);
  EXPECT_EQ(std::memcmp(KR_Stream_memoryBuffer(s.get()), expected.data(), expected.size()), 0);

  // One write far larger than the block grows it in a single step.
  std::vector<std::uint8_t> large(100000, 0x5A);
  EXPECT_EQ(KR_Stream_write(s.get(), large.data(), large.size()), 100000);
  EXPECT_EQ(KR_Stream_size(s.get()), 103000);
  // 103000 bytes are needed, and 4096 doubled five times gives 131072, the first size that is
  // enough.
  EXPECT_EQ(blockOf(s.get()).limit - blockOf(s.get()).start, 131072);
  // The bytes written earlier must survive the growth.
  EXPECT_EQ(std::memcmp(KR_Stream_memoryBuffer(s.get()), expected.data(), expected.size()), 0);
}

TEST(MemoryStream, WrappedBlockIsBoundedAndNeverGrows) {
  std::uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(i);
  StreamPtr s(KR_Stream_openMemory(block, sizeof block, KR_STREAM_READ));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KR_Stream_size(s.get()), 0) << "the size is the position, 0 right after opening";
  EXPECT_EQ(KR_Stream_memoryBuffer(s.get()), block);

  std::uint8_t buf[32];
  EXPECT_EQ(KR_Stream_read(s.get(), buf, 10), 10);
  // For a memory stream the size follows the cursor, so it grows with reading and does not tell
  // the length of the block.
  EXPECT_EQ(KR_Stream_size(s.get()), 10);
  // 32 bytes are asked for but 16 - 10 = 6 are left, and the last of them has the value 15.
  EXPECT_EQ(KR_Stream_read(s.get(), buf, sizeof buf), 6);
  EXPECT_EQ(buf[5], 15);
  EXPECT_EQ(KR_Stream_read(s.get(), buf, sizeof buf), 0) << "a memory read at the end gives 0";
  EXPECT_EQ(s->eof(s->handle), 1);

  // Position 16, one past the last byte, is a valid place to stand, while 17 is refused below.
  EXPECT_EQ(KR_Stream_seek(s.get(), 16), 1);
  EXPECT_EQ(KR_Stream_read(s.get(), buf, 1), 0);
  EXPECT_EQ(KR_Stream_seek(s.get(), 4), 1);
  EXPECT_EQ(KR_Stream_seek(s.get(), 17), 0);
  EXPECT_EQ(KR_Stream_seek(s.get(), -1), 0);
  EXPECT_EQ(KR_Stream_tell(s.get()), 4) << "a failed seek leaves the cursor";

  const std::uint8_t ones[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // From position 4 there is room for 16 - 4 = 12 bytes. The write goes straight into the caller's
  // block and works although the stream was opened for reading.
  EXPECT_EQ(KR_Stream_write(s.get(), ones, sizeof ones), 12) << "the write is cut at the limit";
  EXPECT_EQ(block[3], 3);
  EXPECT_EQ(block[15], 1);
  // At the limit a write gives 0 and not -1, which is the answer for bad arguments.
  EXPECT_EQ(KR_Stream_write(s.get(), ones, 1), 0);
}

TEST(MemoryStream, EmptyWrappedBlock) {
  std::uint8_t none[1] = {0};
  // A block of length 0 with a real address is still a wrapped one and does not grow; the growable
  // kind is opened with a null address.
  StreamPtr s(KR_Stream_openMemory(none, 0, KR_STREAM_READ));
  ASSERT_NE(s, nullptr);
  std::uint8_t byte = 7;
  EXPECT_EQ(KR_Stream_readByte(s.get(), &byte), 0);
  char line[8];
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), -1);
  EXPECT_EQ(KR_Stream_write(s.get(), "a", 1), 0);
  EXPECT_EQ(none[0], 0);
}

// The stream works on the string's own storage, so the string must outlive it and must not be
// resized meanwhile.
StreamPtr memoryOver(std::string& text) {
  return StreamPtr(KR_Stream_openMemory(text.data(), text.size(), KR_STREAM_READ));
}

TEST(ReadLine, LinesEndsAndOverlongLines) {
  std::string text = std::string(300, 'x') + "\n\r\n  value \t\r\nlast";
  StreamPtr s = memoryOver(text);
  char line[256];
  // A buffer of 256 holds 255 characters and the terminator, so a line of 300 comes in two parts.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 255);
  EXPECT_EQ(std::string(line), std::string(255, 'x'));
  // The remaining 45 characters and the line feed make 46 bytes.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 46) << "the same line goes on";
  EXPECT_EQ(std::string(line), std::string(45, 'x'));
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 2);
  EXPECT_STREQ(line, "");
  // Two blanks, five letters, a blank, a tab and the line end make 11 bytes. Blanks at the end are
  // trimmed together with the line end, while those in front stay.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 11);
  EXPECT_STREQ(line, "  value");
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 4) << "a last line without a line feed";
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), -1);
}

// What follows a header must still be in the stream for the next read, which matters most for a
// backing that cannot seek back.
TEST(ReadLine, NeverReadsPastTheLineFeed) {
  std::string text = "HTTP/1.1 200 OK\r\n\r\nBODY";
  StreamPtr s = memoryOver(text);
  char line[64];
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 17);
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 2);
  // Zeroed so that the four bytes read are followed by a terminator for the string comparison.
  char body[8] = {};
  EXPECT_EQ(KR_Stream_read(s.get(), body, sizeof body), 4);
  EXPECT_STREQ(body, "BODY");
}

TEST(ReadLine, Utf16FileDropsTheSecondByteOfTheLineFeed) {
  ScratchDir dir;
  // The length 12 is given because the text contains zero bytes and would otherwise end at the
  // first one.
  const std::string bytes(
      "\xFF\xFE"
      "a\0b\0\r\0\n\0c\0",
      12);
  const std::u16string path = dir.put("lines.txt", bytes);
  StreamPtr s(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->textEncoding, KR_TEXT_UTF16LE);
  char line[64];
  // The line is read byte by byte up to the line feed: a, 0, b, 0, \r, 0, \n are 7 bytes after the
  // mark. The zero that completes the line feed is dropped as well, so the position is 2 + 7 + 1 =
  // 10. Left in place, it would shift all later characters by one byte.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 7);
  EXPECT_EQ(line[0], 'a');
  EXPECT_EQ(line[2], 'b');
  EXPECT_EQ(KR_Stream_tell(s.get()), 10);
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 2);
  EXPECT_EQ(line[0], 'c');
}

TEST(ReadLine, BadArguments) {
  std::string text = "abc\n";
  StreamPtr s = memoryOver(text);
  char line[4] = {'q', 'q', 'q', 'q'};
  EXPECT_EQ(KR_Stream_readLine(nullptr, line, sizeof line), -1);
  EXPECT_EQ(KR_Stream_readLine(s.get(), nullptr, 4), -1);
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, 0), -1);
  EXPECT_EQ(line[0], 'q') << "a zero capacity writes nothing";
  // Only the terminator fits, so nothing is taken from the stream, and the next call still finds
  // the whole line.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, 1), -1) << "no room for even one byte";
  EXPECT_EQ(line[0], '\0');
  // Three characters fill the buffer beside the terminator, so the line feed stays unread.
  EXPECT_EQ(KR_Stream_readLine(s.get(), line, sizeof line), 3);
  EXPECT_STREQ(line, "abc");
}

TEST(StreamPrintf, ShortAndLongTexts) {
  StreamPtr s(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
  EXPECT_EQ(KR_Stream_printf(s.get(), "GET %s HTTP/1.1\r\n", "/v.txt"), 21);
  const std::string longText(9000, 'L');
  // The 9000 letters and two brackets must arrive uncut, unlike log messages, which have a length
  // limit.
  EXPECT_EQ(KR_Stream_printf(s.get(), "[%s]", longText.c_str()), 9002);
  EXPECT_EQ(KR_Stream_printf(s.get(), "%s", ""), -1) << "an empty text writes nothing";
  ASSERT_EQ(KR_Stream_size(s.get()), 21 + 9002);
  const std::string got(reinterpret_cast<char*>(KR_Stream_memoryBuffer(s.get())), 21 + 9002);
  EXPECT_EQ(got, "GET /v.txt HTTP/1.1\r\n[" + longText + "]");
  EXPECT_EQ(KR_Stream_printf(nullptr, "x"), -1);
  EXPECT_EQ(KR_Stream_printf(s.get(), nullptr), -1);
}

// A backing made through the extension point, as the connection backing is: it counts the
// calls that reach it.
struct Probe {
  int reads = 0;
  int writes = 0;
  int flushes = 0;
  int closes = 0;
  // Set by flush from the number of closes so far, so it records that the flush came while the
  // backing was still open.
  bool flushedBeforeClose = false;
};

DataStreamOperations probeOperations() {
  // Only four operations are filled in. Seek, tell and size keep their defaults, which lets the
  // wrapper test see what a stream answers without them.
  DataStreamOperations ops;
  ops.close = [](void* h) {
    auto* p = static_cast<Probe*>(h);
    ++p->closes;
  };
  // Claims n bytes without touching the buffer, which is enough to show that the result is passed
  // on unchanged.
  ops.read = [](void* h, void*, std::size_t n) -> std::int64_t {
    ++static_cast<Probe*>(h)->reads;
    return static_cast<std::int64_t>(n);
  };
  ops.write = [](void* h, const void*, std::size_t n) -> std::int64_t {
    ++static_cast<Probe*>(h)->writes;
    return static_cast<std::int64_t>(n);
  };
  ops.flush = [](void* h) {
    auto* p = static_cast<Probe*>(h);
    ++p->flushes;
    p->flushedBeforeClose = p->closes == 0;
    return 0;
  };
  return ops;
}

TEST(StreamWrappers, ZeroLengthsAndMissingOperationsNeverReachTheBacking) {
  Probe probe;
  DataStream* s = KR_Stream_attach(KR_STREAM_CONNECTION, &probe, probeOperations());
  ASSERT_NE(s, nullptr);
  char buf[4];
  // A length of 0 or a null buffer is turned away before the backing is called, so the counters
  // below are still 0.
  EXPECT_EQ(KR_Stream_read(s, buf, 0), -1);
  EXPECT_EQ(KR_Stream_read(s, nullptr, 4), -1);
  EXPECT_EQ(KR_Stream_write(s, buf, 0), -1);
  EXPECT_EQ(KR_Stream_write(s, nullptr, 4), -1);
  EXPECT_EQ(probe.reads + probe.writes, 0);
  EXPECT_EQ(KR_Stream_read(s, buf, 4), 4);
  EXPECT_EQ(KR_Stream_write(s, buf, 3), 3);
  // An operation that is not there gives 0, which for seek means failure.
  EXPECT_EQ(KR_Stream_seek(s, 0), 0);
  EXPECT_EQ(KR_Stream_tell(s), 0);
  EXPECT_EQ(KR_Stream_size(s), 0);
  EXPECT_EQ(KR_Stream_memoryBuffer(s), nullptr);
  KR_Stream_close(s);
  EXPECT_EQ(probe.closes, 1);
  EXPECT_EQ(probe.flushes, 0) << "only write and append streams are flushed";

  EXPECT_EQ(KR_Stream_read(nullptr, buf, 4), -1);
  EXPECT_EQ(KR_Stream_write(nullptr, buf, 4), -1);
  EXPECT_EQ(KR_Stream_seek(nullptr, 0), 0);
  EXPECT_EQ(KR_Stream_tell(nullptr), 0);
  EXPECT_EQ(KR_Stream_size(nullptr), 0);
  std::uint8_t byte;
  EXPECT_EQ(KR_Stream_readByte(nullptr, &byte), 0);
  KR_Stream_close(nullptr);
}

TEST(StreamClose, WriteStreamsFlushFirstAndReferencesAreCounted) {
  // Write-through streams are flushed on close as well, though their writes are visible at once.
  for (std::uint8_t mode : {KR_STREAM_WRITE, KR_STREAM_APPEND, KR_STREAM_WRITE_THROUGH}) {
    SCOPED_TRACE(int(mode));
    Probe probe;
    DataStream* s = KR_Stream_attach(mode, &probe, probeOperations());
    ASSERT_NE(s, nullptr);
    // A new stream starts with a count of 1. Each close takes one off, and only the one that
    // reaches 0 flushes and closes the backing.
    s->refCount = 2;  // handed to a second user
    KR_Stream_close(s);
    EXPECT_EQ(probe.closes, 0);
    KR_Stream_close(s);
    EXPECT_EQ(probe.flushes, 1);
    // The flush has to come first, because buffered bytes could no longer be delivered to a closed
    // backing.
    EXPECT_TRUE(probe.flushedBeforeClose);
    EXPECT_EQ(probe.closes, 1);
  }
}

// A device that reads a file while the tool writes it must see each write at once, and an old
// file's bytes must be gone.
TEST(FileStream, WriteThroughShowsEveryWriteBeforeTheStreamCloses) {
  ScratchDir dir;
  // The old content is longer than the 1024 bytes written below, so leftovers would show at the
  // end of the file.
  const std::u16string path = dir.put("temp.bin", std::string(2048, 'o'));
  StreamPtr s(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE_THROUGH));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mode, KR_STREAM_WRITE_THROUGH);
  EXPECT_EQ(dir.read("temp.bin"), "") << "an existing file is emptied";
  const std::string first(512, 'a');
  ASSERT_EQ(KR_Stream_write(s.get(), first.data(), first.size()), 512);
  // The file is read while the stream is still open, so bytes held back in a buffer would be
  // absent here.
  EXPECT_EQ(dir.read("temp.bin"), first);
  const std::string second(512, 'b');
  ASSERT_EQ(KR_Stream_write(s.get(), second.data(), second.size()), 512);
  EXPECT_EQ(dir.read("temp.bin"), first + second);
  EXPECT_EQ(KR_Stream_sync(s.get()), 1);
}

TEST(FileStream, SyncTellsWhetherTheDataIsOnTheMedium) {
  ScratchDir dir;
  const std::u16string path = dir.wide("plain.bin");
  StreamPtr file(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(KR_Stream_write(file.get(), "abc", 3), 3);
  EXPECT_EQ(KR_Stream_sync(file.get()), 1);
  EXPECT_EQ(dir.read("plain.bin"), "abc") << "sync hands the buffered bytes to the system";

  StreamPtr memory(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
  // A memory stream has no medium to wait for, and syncing it counts as success.
  EXPECT_EQ(KR_Stream_sync(memory.get()), 1);
  Probe probe;
  DataStream* attached = KR_Stream_attach(KR_STREAM_WRITE, &probe, probeOperations());
  EXPECT_EQ(KR_Stream_sync(attached), 0) << "a backing without a medium cannot be synced";
  KR_Stream_close(attached);
  EXPECT_EQ(KR_Stream_sync(nullptr), 0);
}

}  // namespace

namespace {

// A device's files are written where they are: the modes for them refuse a link at the path and
// leave what it names alone, while a plain write follows a link as the user's own files expect.
TEST(FileStream, DeviceFileModesRefuseALinkAtThePath) {
  ScratchDir dir;
  dir.put("target.bin", "elsewhere");
  std::error_code linkError;
  std::filesystem::create_symlink(dir.file("target.bin"), dir.file("link.bin"), linkError);
  // Windows makes links only with a privilege, and wine not at all.
  if (linkError) GTEST_SKIP() << "no symbolic link can be made here: " << linkError.message();
  struct Case {
    std::uint8_t mode;
    bool followed;
  };
  const Case cases[] = {
      {KR_STREAM_WRITE_NO_LINK, false},
      {KR_STREAM_WRITE_THROUGH, false},
      {KR_STREAM_WRITE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    dir.put("target.bin", "elsewhere");
    StreamPtr through(KR_Stream_openFile(dir.wide("link.bin").c_str(), c.mode));
    EXPECT_EQ(through != nullptr, c.followed);
    through.reset();
    EXPECT_EQ(dir.read("target.bin"), c.followed ? "" : "elsewhere");
    StreamPtr plain(KR_Stream_openFile(dir.wide("plain.bin").c_str(), c.mode));
    ASSERT_NE(plain, nullptr) << "a file of its own is made";
    EXPECT_EQ(plain->mode, c.mode);
    EXPECT_EQ(KR_Stream_write(plain.get(), "new", 3), 3);
    plain.reset();
    EXPECT_EQ(dir.read("plain.bin"), "new");
  }
}

}  // namespace

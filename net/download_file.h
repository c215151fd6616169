// The file a download is written into: a write stream like KR_Stream_openFile's, but without a
// buffer of the runtime library below it. The HTTP client hands it whole receive buffers, and
// each goes to the file in one system call, without being copied on the way.
#pragma once

#include "foundation/stream.h"

// Creates or truncates the file. Null when it cannot be opened or the record not made.
DataStream* KR_Stream_openDownloadFile(const char16_t* path);
// Pushes every buffered byte to the file: 1 when all of them got there, else 0 (a full disk
// shows here rather than in the writes). For any other stream 0.
int KR_Stream_finishDownloadFile(DataStream* stream);

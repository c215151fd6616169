// The diagnostic trace: one call formats a message, shortens the source path to its file name
// and hands everything to a replaceable sink. The only sink the program installs prints one
// line per message on standard output. Logging never fails its caller and never writes files.
//
//   KR_LOG("write boot data[0x%X][0x%X]", address, length);
#pragma once

#include <atomic>

#include "foundation/printf_format.h"

// Level indexes; every message of the program is logged at KR_LOG_INFO.
enum {
  KR_LOG_VERBOSE = 1,
  KR_LOG_DEBUG = 2,
  KR_LOG_INFO = 3,
  KR_LOG_WARN = 4,
  KR_LOG_ERROR = 5,
  KR_LOG_CRITICAL = 6,
};

// Sink arguments: context (always null), source file name, line, function name, reserved
// (always 0), level index, message text without its line end.
using KR_LogSink = void (*)(void* context, const char* file, int line, const char* function, int reserved,
                            int level, const char* text);

void KR_Log_consoleSink(void* context, const char* file, int line, const char* function, int reserved,
                        int level, const char* text);

// The installed sink, KR_Log_consoleSink at start; null drops every message. Set it before
// threads start (tests swap it and put the old one back).
extern std::atomic<KR_LogSink> KR_Log_sink;

// "VERBOSE" ... "CRITICAL" for 1-6; the empty text for any other index.
const char* KR_Log_levelName(int level);

// Formats at most 4095 bytes, drops one trailing line end ("\n" or "\r\n") and passes the part
// of `sourcePath` after its last '/' or '\\' to the sink.
void KR_Log_print(const char* sourcePath, int line, const char* function, const char* format, ...)
    KR_PRINTF_FORMAT(4, 5);

#define KR_LOG(...) KR_Log_print(__FILE__, __LINE__, __func__, __VA_ARGS__)

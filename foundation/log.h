// The diagnostic trace: one call formats a message, shortens the source path to its file name
// and hands everything to a replaceable sink. The process sink prints one line per message on
// standard output; the owner of a piece of work (a command-line run) may give that work's
// threads a sink of their own. Logging never fails its caller and never writes files.
//
//   KR_LOG("write boot data[0x%X][0x%X]", address, length);
#pragma once

#include <atomic>
#include <memory>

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

// Sink arguments: context (the thread sink's context, null for the process sink), source file
// name, line, function name, reserved (always 0), level index, message text without its line end.
using KR_LogSink = void (*)(void* context, const char* file, int line, const char* function, int reserved,
                            int level, const char* text);

void KR_Log_consoleSink(void* context, const char* file, int line, const char* function, int reserved,
                        int level, const char* text);

// The process sink, KR_Log_consoleSink at start; null drops every message. Set it before
// threads start (tests swap it and put the old one back). Threads under a ThreadSink use that
// one instead.
extern std::atomic<KR_LogSink> KR_Log_sink;

// "VERBOSE" ... "CRITICAL" for 1-6; the empty text for any other index.
const char* KR_Log_levelName(int level);

// Formats at most 4095 bytes, drops one trailing line end ("\n" or "\r\n") and passes the part
// of `sourcePath` after its last '/' or '\\' to the sink.
void KR_Log_print(const char* sourcePath, int line, const char* function, const char* format, ...)
    KR_PRINTF_FORMAT(4, 5);

#define KR_LOG(...) KR_Log_print(__FILE__, __LINE__, __func__, __VA_ARGS__)

namespace kr::log {

// Where the lines of one piece of work go. Shared by the threads that carry it: once it is
// closed, lines fall back to the process sink.
struct Route;

// Gives the calling thread `sink` (called with `context`) for as long as it lives, and with it
// every thread (KR_Thread_start) and timer (KR_Timer_add) that the thread starts meanwhile: the
// lines of a run go where the run shows its progress, whichever of its threads writes them,
// while the lines of everything else stay with the process sink. Calls of the sink never
// overlap. A null sink drops the lines. Once the object is gone, `sink` is never called again,
// also not by a thread that outlives it.
class ThreadSink {
 public:
  ThreadSink(KR_LogSink sink, void* context);
  ~ThreadSink();
  ThreadSink(const ThreadSink&) = delete;
  ThreadSink& operator=(const ThreadSink&) = delete;

 private:
  std::shared_ptr<Route> route_;
  std::shared_ptr<Route> previous_;
};

// The calling thread's route (null: the process sink), for what it starts to carry along.
std::shared_ptr<Route> currentRoute();

// Makes `route` the calling thread's route for the object's lifetime (the thread and timer
// services run their work under the route of whoever started it).
class RouteScope {
 public:
  explicit RouteScope(std::shared_ptr<Route> route);
  ~RouteScope();
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;

 private:
  std::shared_ptr<Route> previous_;
};

}  // namespace kr::log

#include "foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/memory.h"

std::atomic<KR_LogSink> KR_Log_sink{KR_Log_consoleSink};

struct kr::log::Route {
  Route(KR_LogSink s, void* c) : sink(s), context(c) {}
  // Recursive: a sink that logs while it writes a line reaches the process sink, not a deadlock.
  std::recursive_mutex lock;
  KR_LogSink sink;
  void* context;
  bool open = true;
};

namespace {

thread_local std::shared_ptr<kr::log::Route> tRoute;

struct Line {
  const char* file;
  int line;
  const char* function;
  const char* text;
};

// True when the route took the line (also when its sink drops it).
bool deliverOnRoute(kr::log::Route& route, const Line& l) {
  std::lock_guard hold(route.lock);
  if (!route.open) return false;
  if (route.sink != nullptr) route.sink(route.context, l.file, l.line, l.function, 0, KR_LOG_INFO, l.text);
  return true;
}

void deliver(const Line& l) {
  const std::shared_ptr<kr::log::Route> route = tRoute;
  if (route != nullptr && deliverOnRoute(*route, l)) return;
  const KR_LogSink sink = KR_Log_sink.load();
  if (sink != nullptr) sink(nullptr, l.file, l.line, l.function, 0, KR_LOG_INFO, l.text);
}

constexpr std::size_t kMessageBuffer = 4096;

// "src/foundation/log.cpp" gives "log.cpp"; a path without a separator is returned whole. The
// result points into the argument.
const char* fileNameOf(const char* path) {
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// "done\r\n" becomes "done", while "done\n\n" keeps its first line end and a lone '\r' at the end
// stays.
void dropOneLineEnd(char* text) {
  std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') {
    text[--n] = '\0';
    if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
  }
}

}  // namespace

const char* KR_Log_levelName(int level) {
  static const char* const kNames[] = {"", "VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL"};
  return level >= 0 && level <= KR_LOG_CRITICAL ? kNames[level] : "";
}

void KR_Log_consoleSink(void*, const char* file, int line, const char* function, int, int level,
                        const char* text) {
  std::printf("[%8s][%5d][%20s][%s]: %s\n", file != nullptr ? file : "", line,
              function != nullptr ? function : "", KR_Log_levelName(level), text != nullptr ? text : "");
}

void KR_Log_print(const char* sourcePath, int line, const char* function, const char* format, ...) {
  if (format == nullptr) return;
  if (tRoute == nullptr && KR_Log_sink.load() == nullptr) return;
  char* text = static_cast<char*>(KR_Mem_alloc(kMessageBuffer));
  if (text == nullptr) return;
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, kMessageBuffer, format, args);
  va_end(args);
  if (n < 0) text[0] = '\0';
  dropOneLineEnd(text);
  deliver(Line{fileNameOf(sourcePath), line, function != nullptr ? function : "", text});
  KR_Mem_free(text);
}

namespace kr::log {

ThreadSink::ThreadSink(KR_LogSink sink, void* context)
    : route_(std::make_shared<Route>(sink, context)), previous_(std::move(tRoute)) {
  tRoute = route_;
}

ThreadSink::~ThreadSink() {
  {
    // Waits for a line under way on another thread: the sink's context may go after this.
    std::lock_guard hold(route_->lock);
    route_->open = false;
  }
  tRoute = std::move(previous_);
}

std::shared_ptr<Route> currentRoute() {
  return tRoute;
}

RouteScope::RouteScope(std::shared_ptr<Route> route) : previous_(std::move(tRoute)) {
  tRoute = std::move(route);
}

RouteScope::~RouteScope() {
  tRoute = std::move(previous_);
}

}  // namespace kr::log

/*
 * Builds each message in a heap buffer, trims it and passes it to the current sink on the calling
 * thread. The buffer is freed as soon as the sink returns, so a sink that needs the text later
 * must copy it.
 */
#include "foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/memory.h"

std::atomic<KR_LogSink> KR_Log_sink{KR_Log_consoleSink};

namespace {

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
  // Loaded once, so the null test and the call below use the same sink even if another thread
  // swaps it in between.
  const KR_LogSink sink = KR_Log_sink.load();
  if (sink == nullptr || format == nullptr) return;
  char* text = static_cast<char*>(KR_Mem_alloc(kMessageBuffer));
  if (text == nullptr) return;
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, kMessageBuffer, format, args);
  va_end(args);
  if (n < 0) text[0] = '\0';
  dropOneLineEnd(text);
  sink(nullptr, fileNameOf(sourcePath), line, function != nullptr ? function : "", 0, KR_LOG_INFO, text);
  KR_Mem_free(text);
}

#include "trace_lines.h"

#include <cstdio>

namespace kr::cli {

void traceToStandardError(void*, const char* file, int line, const char* function, int, int level,
                          const char* text) {
  // A result written before the line keeps its place before it on a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "[%8s][%5d][%20s][%s]: %s\n", file != nullptr ? file : "", line,
               function != nullptr ? function : "", KR_Log_levelName(level), text != nullptr ? text : "");
}

void showTraceLines(bool shown) {
  KR_Log_sink.store(shown ? traceToStandardError : nullptr);
}

}  // namespace kr::cli

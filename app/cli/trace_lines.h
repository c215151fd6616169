// The diagnostic trace (KR_LOG) of veltrix-cli. Standard output carries a command's result
// only, so that `--json` output and lists can be piped; the trace lines go to standard error,
// and only with --verbose: without it a user sees the command's own messages, each said once,
// not the several trace lines that tell the same step.
#pragma once

#include "foundation/log.h"

namespace kr::cli {

// Makes the process sink write the trace lines to standard error (`shown`) or drop them.
void showTraceLines(bool shown);

// A sink that writes one trace line to standard error, in the trace's own layout.
void traceToStandardError(void* context, const char* file, int line, const char* function, int reserved,
                          int level, const char* text);

}  // namespace kr::cli

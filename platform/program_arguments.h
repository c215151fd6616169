// The running program's command line as UTF-8 texts, its own name first: the form in which the
// command line's file names reach platform/path.h.
#pragma once

#include <string>
#include <vector>

namespace kr::platform {

// `argc` and `argv` as main() received them. Where the system keeps the command line in UTF-16
// (Windows), it is taken from there: argv holds it in the ANSI code page, which cannot name
// every file.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace kr::platform

#include "platform/program_arguments.h"

namespace kr::platform {

// The bytes as the caller gave them: file names are bytes here, and UTF-8 by convention.
std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace kr::platform

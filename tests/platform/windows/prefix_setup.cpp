// The Windows tests' fixture: "HOME" makes the test run's private prefix afresh in the data
// folder HOME (after ending what a previous run left running in it); "--end HOME" ends whatever
// still runs in it, so that no test program outlives the run.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/windows_programs.h"

int main(int argc, char** argv) {
  const bool end = argc == 3 && std::strcmp(argv[1], "--end") == 0;
  if (argc != 2 && !end) {
    std::cerr << "usage: windows_prefix_setup [--end] DATA_HOME\n";
    return 2;
  }
  const std::string home = argv[argc - 1];
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  // Test programs left running (one waits for ever on purpose, and a run that was cut short may
  // leave more) end with the prefix's server; a prefix without a server has nothing to end.
  if (kr::platform::windowsProgramsMayRun()) {
    const std::string prefix = home + "/veltrix/wine-prefix";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    if (std::system("wineserver -k") == -1) return 1;
  }
  if (end) return 0;
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!kr::platform::prepareWindowsPrefix()) {
    std::cerr << "the private Windows prefix could not be made in " << home << "\n";
    return 1;
  }
  return 0;
}

// The user's temporary folder inside a scratch folder of its own for as long as it lives, so
// that the work files of one test never meet another's.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "scratch_dir.h"

namespace kr::test {

class OwnTempFolder {
 public:
  OwnTempFolder() {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    if (before != nullptr) before_ = before;
    hadBefore_ = before != nullptr;
    ::setenv("XDG_RUNTIME_DIR", scratch_.path().c_str(), 1);
    ::mkdir((scratch_.path() / "veltrix").c_str(), 0700);
  }
  ~OwnTempFolder() {
    if (hadBefore_) {
      ::setenv("XDG_RUNTIME_DIR", before_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

  std::filesystem::path file(std::string_view name) const { return scratch_.path() / "veltrix" / name; }

 private:
  ScratchDir scratch_;
  std::string before_;
  bool hadBefore_ = false;
};

}  // namespace kr::test

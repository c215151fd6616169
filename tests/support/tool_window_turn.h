// Taking turns among the tests that run the DownloadTool stand-in under the Windows runner.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kr::test {

// Held by every test that starts the DownloadTool stand-in: the tool's window is found by its
// title, so two of them at once in the shared prefix would answer each other's runs. Test
// programs run in parallel; the lock (flock on a file of the build tree) takes them in turn.
class ToolWindowTurn {
 public:
  ToolWindowTurn() : fd_(::open(KR_BINARY_DIR "/ait-tool-window.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ToolWindowTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  ToolWindowTurn(const ToolWindowTurn&) = delete;
  ToolWindowTurn& operator=(const ToolWindowTurn&) = delete;

 private:
  int fd_;
};

}  // namespace kr::test

// Another process that holds the lock on a file (flock, as run folders are locked) until the
// object goes: what a run folder looks like while another run still uses it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace kr::test {

class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file) {
    // Written beside the file once the lock is held.
    const std::filesystem::path ready = file.string() + ".held";
    const std::string command =
        "python3 -c \"import fcntl,sys,time; f=open(sys.argv[1],'a'); fcntl.flock(f, fcntl.LOCK_EX); "
        "open(sys.argv[2],'w').close(); time.sleep(60)\" '" +
        file.string() + "' '" + ready.string() + "' >/dev/null 2>&1 & echo $!";
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char pid[32] = {};
      if (std::fgets(pid, sizeof pid, pipe) != nullptr) pid_ = std::atoi(pid);
      pclose(pipe);
    }
    for (int i = 0; i < 1000 && pid_ > 0 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holding_ = std::filesystem::exists(ready);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    const int status = std::system(("kill " + std::to_string(pid_) + " 2>/dev/null").c_str());
    static_cast<void>(status);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }

 private:
  int pid_ = 0;
  bool holding_ = false;
};

}  // namespace kr::test

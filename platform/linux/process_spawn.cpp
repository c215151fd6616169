#include "platform/process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/codepage.h"
#include "platform/path.h"

extern char** environ;

namespace kr::platform {
namespace {

StartFailure failureFor(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return StartFailure::NotFound;
    case EACCES:
    case EPERM:
      return StartFailure::Denied;
    default:
      return StartFailure::Other;
  }
}

StartResult failed(int error) {
  return StartResult{failureFor(error), error, 0};
}

class FileActions {
 public:
  FileActions() : rc_(posix_spawn_file_actions_init(&actions_)) {}
  ~FileActions() {
    if (initialised_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }
  // The first error of the set-up, 0 when every step worked.
  int error() const { return rc_; }
  void add(int rc) {
    if (rc_ == 0) rc_ = rc;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  int rc_;
  bool initialised_ = rc_ == 0;
};

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return read_ >= 0; }
  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  void closeRead() { closeOne(read_); }
  void closeWrite() { closeOne(write_); }

 private:
  static void closeOne(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_ = -1;
  int write_ = -1;
};

struct NativeStart {
  std::string program;
  bool searchPath = false;
  std::vector<std::string> arguments;
  std::vector<char*> argv;
};

NativeStart nativeForm(const ProgramStart& start) {
  NativeStart n;
  n.program = toNativePath(start.program);
  n.searchPath = start.searchPath && n.program.find('/') == std::string::npos;
  // A relative path names a program from the caller's current folder, not the child's.
  if (!n.searchPath && n.program.front() != '/') {
    if (char* cwd = ::getcwd(nullptr, 0)) {
      n.program = std::string(cwd) + "/" + n.program;
      std::free(cwd);
    }
  }
  for (const auto& argument : start.arguments) n.arguments.push_back(utf16ToUtf8(argument));
  if (n.arguments.empty()) n.arguments.push_back(n.program);
  for (auto& argument : n.arguments) n.argv.push_back(argument.data());
  n.argv.push_back(nullptr);
  return n;
}

// Spawns the program with the file actions; the child's pid or the error number.
StartResult spawn(const ProgramStart& start, FileActions& actions, pid_t& pid) {
  if (start.program.empty()) return failed(ENOENT);
  NativeStart n = nativeForm(start);
  // Files this process has open (devices, packages, sockets) are not the child's business.
  actions.add(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
  if (!start.workingFolder.empty()) {
    const std::string folder = toNativePath(start.workingFolder);
    actions.add(posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str()));
  }
  if (actions.error() != 0) return failed(actions.error());
  const int rc = n.searchPath
                     ? posix_spawnp(&pid, n.program.c_str(), actions.get(), nullptr, n.argv.data(), environ)
                     : posix_spawn(&pid, n.program.c_str(), actions.get(), nullptr, n.argv.data(), environ);
  return rc == 0 ? StartResult{} : failed(rc);
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

std::optional<int> reap(pid_t pid, bool wait) {
  int status = 0;
  for (;;) {
    const pid_t rc = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
    if (rc == pid) return exitCodeOf(status);
    if (rc == 0) return std::nullopt;
    if (errno != EINTR) return 0;
  }
}

// Reads the pipe until every writer has closed it. A child that has ended but left a writer
// behind (a program it started in the background) does not hold the caller up: once the child
// is gone, what is waiting in the pipe is read and the rest is left.
std::optional<int> pump(int fd, pid_t pid, const OutputSink& sink) {
  std::uint8_t buffer[65536];
  std::optional<int> exitCode;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, exitCode ? 0 : 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sink(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (exitCode) break;
    exitCode = reap(pid, false);
  }
  return exitCode;
}

}  // namespace

StartResult runProgram(const ProgramStart& start, const OutputSink* capture) {
  FileActions actions;
  Pipe pipe;
  if (capture != nullptr) {
    if (!pipe.ok()) return StartResult{StartFailure::NoOutputChannel, errno, 0};
    actions.add(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
    actions.add(posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), 1));
    actions.add(posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), 2));
  }
  pid_t pid = 0;
  StartResult result = spawn(start, actions, pid);
  if (result.failure != StartFailure::None) return result;
  std::optional<int> exitCode;
  if (capture != nullptr) {
    pipe.closeWrite();
    exitCode = pump(pipe.readEnd(), pid, *capture);
  }
  result.exitCode = exitCode ? *exitCode : *reap(pid, true);
  return result;
}

StartResult startProgram(const ProgramStart& start) {
  FileActions actions;
  pid_t pid = 0;
  StartResult result = spawn(start, actions, pid);
  if (result.failure != StartFailure::None) return result;
  try {
    std::thread([pid] { reap(pid, true); }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the ended child stays a zombie until this process ends; it still ran.
  }
  return result;
}

std::optional<std::u16string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return utf8ToUtf16(value);
}

}  // namespace kr::platform

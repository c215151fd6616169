/*
 * Runs a child program through posix_spawn, either in a dialogue over two pipes or silently with
 * its streams on /dev/null. converse creates the pipes, spawns the child, closes its own copies of
 * the child's ends, writes the request, closes the child's input and then reads lines until
 * readAnswer reports how the answer ended. The limit starts counting once the request is written.
 * The child leads its own process group, which killGroup relies on when a deadline passes.
 */
#include "platform/linux/helper_conversation.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/descriptor.h"

namespace kr::platform::wine {
namespace {

using Clock = std::chrono::steady_clock;

// Both ends stay -1 when the pipe could not be made, so testing one of them is enough.
struct PipeEnds {
  int read = -1;
  int write = -1;
};

PipeEnds makePipe() {
  int fds[2];
  // O_CLOEXEC keeps the ends from leaking into other programs this process starts. The copies that
  // dup2 makes at 0 and 1 in the child do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  return {fds[0], fds[1]};
}

// The pointers borrow the strings' storage: `texts` must outlive them and stay unchanged. The
// closing null is how exec finds the end of the list.
std::vector<char*> pointersOf(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns the program with the given standard input and output (-1: /dev/null); errno or 0.
int spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input,
               int output, pid_t& pid) {
  if (argv.empty() || argv.front().empty()) return ENOENT;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  int rc = 0;
  // Keeps the first error; later steps still run but cannot overwrite it, and the spawn is skipped
  // when one is set.
  auto add = [&rc](int step) {
    if (rc == 0) rc = step;
  };
  if (input >= 0) {
    add(posix_spawn_file_actions_adddup2(&actions, input, 0));
  } else {
    add(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
  }
  if (output >= 0) {
    add(posix_spawn_file_actions_adddup2(&actions, output, 1));
  } else {
    add(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0));
  }
  // The runner's own traces are not the answer.
  add(posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0));
  // File actions run in the order they were added, so this must follow the dup2 steps: the pipe
  // ends are closed here once their copies sit at 0 and 1.
  add(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
  // Its own process group, so that the child is ended with whatever it started itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawn wants pointers to mutable characters, hence local copies, which live until the
  // call is over.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> argPointers = pointersOf(args);
  std::vector<char*> envPointers = pointersOf(env);
  // A bare name such as "tool" is looked up in PATH; one with a slash, such as "./tool", is taken
  // as a path.
  const bool search = argv.front().find('/') == std::string::npos;
  if (rc == 0) {
    rc = search ? posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, argPointers.data(),
                               envPointers.data())
                : posix_spawn(&pid, args.front().c_str(), &actions, &attributes, argPointers.data(),
                              envPointers.data());
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// True also when waitpid fails for a reason other than an interruption, as there is then no child
// left to wait for. The state is checked before the clock, so even a deadline already past gets
// one look.
bool reapWithin(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid || (rc < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> exitCodeWithin(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
    if (rc == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (rc < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The negative pid addresses the whole group, which carries the child's pid because spawnChild set
// the group to 0. The blocking waitpid afterwards collects the child so that no zombie stays.
void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A child that ends without reading must not end this process: SIGPIPE is held back for this
// thread during the write and a pending one taken away, the process's handling left as it is.
void writeAll(int fd, const std::string& text) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::size_t done = 0;
  bool broken = false;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only EPIPE comes with a SIGPIPE, so only then is there a signal to take away.
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The zero time-out takes the pending signal without waiting. It has to happen before the old
  // mask returns, or the signal would be delivered at that moment.
  if (broken) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The result suits poll: -1 waits without end, 0 means the time is up. Waits are cut to 1000 ms,
// so 2500 ms left gives 1000 and the caller asks again after each slice.
int millisecondsLeft(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

enum class AnswerEnd { ClosingLine, PipeEnded, DeadlinePassed };

// Reads lines until the closing one, the end of the pipe or the deadline.
AnswerEnd readAnswer(int fd, const std::string& closingLine, const std::optional<Clock::time_point>& deadline,
                     const std::function<void(const std::string&)>& onLine) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const int wait = millisecondsLeft(deadline);
    if (wait == 0) return AnswerEnd::DeadlinePassed;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return AnswerEnd::PipeEnded;
    // Just one slice of waiting has run out; the next round works out whether the deadline has
    // passed.
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Text after the last newline is dropped here, as a line is handed on only once its newline
    // has arrived.
    if (n <= 0) return AnswerEnd::PipeEnded;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // A read may end in the middle of a line. With "ab\r\ncd" pending, "ab" is handed on, start
    // becomes 4, and "cd" stays for the next read to complete.
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The closing line itself does not go to onLine, and whatever follows it in the buffer is
      // ignored.
      if (line == closingLine) return AnswerEnd::ClosingLine;
      onLine(line);
    }
    pending.erase(0, start);
  }
}

}  // namespace

ConversationResult converse(const Conversation& conversation,
                            const std::function<void(const std::string&)>& onLine) {
  ConversationResult result;
  const PipeEnds toChild = makePipe();
  const PipeEnds fromChild = makePipe();
  // The plain numbers in toChild and fromChild are still used below, each valid until its matching
  // close.
  Descriptor toChildRead(toChild.read), toChildWrite(toChild.write);
  Descriptor fromChildRead(fromChild.read), fromChildWrite(fromChild.write);
  if (toChild.read < 0 || fromChild.read < 0) {
    result.startError = errno == 0 ? EMFILE : errno;
    return result;
  }
  pid_t pid = 0;
  result.startError =
      spawnChild(conversation.argv, conversation.environment, toChild.read, fromChild.write, pid);
  if (result.startError != 0) return result;
  ::close(toChildRead.release());
  ::close(fromChildWrite.release());
  // The child's ends are closed here by now: a write end kept open would hide the end of the
  // answer, and a read end kept open would keep EPIPE from showing that the child is gone.
  writeAll(toChild.write, conversation.request);
  ::close(toChildWrite.release());

  std::optional<Clock::time_point> deadline;
  if (conversation.limit) deadline = Clock::now() + *conversation.limit;
  const AnswerEnd end = readAnswer(fromChild.read, conversation.closingLine, deadline, onLine);
  ::close(fromChildRead.release());
  // When the pipe ends without the closing line, both flags stay false.
  result.complete = end == AnswerEnd::ClosingLine;
  result.killed = end == AnswerEnd::DeadlinePassed;
  // The helper ends right after its answer; one that does not, or that never answered in time,
  // is ended.
  if (result.killed || !reapWithin(pid, Clock::now() + std::chrono::seconds(10))) killGroup(pid);
  return result;
}

std::optional<int> runQuietly(const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment, std::chrono::milliseconds limit) {
  pid_t pid = 0;
  // The two -1 values put the child's input and output on /dev/null, so it cannot block on an
  // unread pipe.
  if (spawnChild(argv, environment, -1, -1, pid) != 0) return std::nullopt;
  const std::optional<int> code = exitCodeWithin(pid, Clock::now() + limit);
  if (!code) killGroup(pid);
  return code;
}

}  // namespace kr::platform::wine

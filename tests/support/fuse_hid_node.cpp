// Serves a single in-memory file through libfuse's high-level API. The free functions are the FUSE
// callbacks; they recover the object from the request context and forward to its on... methods on
// the loop thread, while a test drives the same object from its own threads, so the queues and
// counters are shared under mutex_. A write is recorded and given to the responder, whose answer
// joins the input queue and wakes a waiting poll; a read takes one report off that queue.
#define FUSE_USE_VERSION 31
#include "fuse_hid_node.h"

#include <fuse3/fuse.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kr::test {
namespace {

constexpr char kNode[] = "/hidraw0";

FuseHidNode* self() {
  return static_cast<FuseHidNode*>(fuse_get_context()->private_data);
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kNode) == 0) {
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    // Computed afresh from the current time on each call, so the node keeps the same age however
    // long a test runs.
    st->st_ctim.tv_sec = self()->nodeChangeTime();
    return 0;
  }
  return -ENOENT;
}

int open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kNode) != 0) return -ENOENT;
  if (const int refused = self()->onOpen(); refused != 0) return refused;
  fi->direct_io = 1;  // every read() and write() reaches us with its own length
  fi->nonseekable = 1;
  return 0;
}

int read(const char*, char* out, size_t size, off_t, fuse_file_info*) {
  return self()->onRead(out, size);
}
int write(const char*, const char* data, size_t size, off_t, fuse_file_info*) {
  return self()->onWrite(data, size);
}

int ioctl(const char*, int cmd, void*, fuse_file_info*, unsigned int, void* data) {
  // The request code has its top bit set and is negative as an int, hence the comparison as
  // unsigned.
  if (static_cast<unsigned>(cmd) == static_cast<unsigned>(HIDIOCGRDESCSIZE)) {
    *static_cast<int*>(data) = 34;
    return 0;
  }
  return -ENOTTY;
}

int poll(const char*, fuse_file_info*, fuse_pollhandle* ph, unsigned* revents) {
  *revents = self()->onPoll(ph);
  return 0;
}

}  // namespace

// The order matters: the exit flag and the unmount end fuse_loop, the join ensures no callback
// still runs, and only then are the session and the kept poll handle freed. The directories go
// last, inner one first, since rmdir needs them empty.
FuseHidNode::~FuseHidNode() {
  if (fuse_ != nullptr) {
    fuse_exit(fuse_);
    fuse_unmount(fuse_);
    if (loop_.joinable()) loop_.join();
    fuse_destroy(fuse_);
  }
  if (waiting_ != nullptr) fuse_pollhandle_destroy(waiting_);
  if (!mountPoint_.empty()) rmdir(mountPoint_.c_str());
  if (!baseDir_.empty()) rmdir(baseDir_.c_str());
}

bool FuseHidNode::start(std::string& whyNot) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = std::string("/dev/fuse is not usable: ") + std::strerror(errno);
    return false;
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/kr-fusehid-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    whyNot = "cannot make a mount directory";
    return false;
  }
  baseDir_ = pattern;
  mountPoint_ = baseDir_ + "/mnt";
  mkdir(mountPoint_.c_str(), 0700);
  static fuse_operations ops = [] {
    fuse_operations o{};
    o.getattr = getattr;
    o.open = open;
    o.read = read;
    o.write = write;
    o.ioctl = ioctl;
    o.poll = poll;
    return o;
  }();
  char arg0[] = "fuse_hid_node";
  char* argv[] = {arg0, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  // `this` becomes the context's private_data, which self() casts back.
  fuse_ = fuse_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr) {
    whyNot = "fuse_new failed";
    return false;
  }
  if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    // Cleared so that the destructor doesn't unmount or destroy it again.
    fuse_ = nullptr;
    whyNot = "mounting a FUSE file system is not permitted here";
    return false;
  }
  // fuse_loop handles one request at a time, so a callback that blocks stalls the whole node.
  loop_ = std::thread([this] { fuse_loop(fuse_); });
  return true;
}

void FuseHidNode::setResponder(Responder r) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(r);
}

void FuseHidNode::refuseOpens(int count) {
  std::lock_guard lock(mutex_);
  refusedOpens_ = count;
}

void FuseHidNode::setNodeAge(int seconds) {
  std::lock_guard lock(mutex_);
  nodeAge_ = seconds;
}

int FuseHidNode::opensTried() {
  std::lock_guard lock(mutex_);
  return opensTried_;
}

int FuseHidNode::onOpen() {
  std::lock_guard lock(mutex_);
  ++opensTried_;
  // After refuseOpens(2), two opens get -EACCES and the third succeeds, with opensTried_ at 3.
  if (refusedOpens_ == 0) return 0;
  --refusedOpens_;
  return -EACCES;
}

long FuseHidNode::nodeChangeTime() {
  std::lock_guard lock(mutex_);
  return static_cast<long>(time(nullptr)) - nodeAge_;
}

void FuseHidNode::queueInput(std::vector<std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  input_.push_back(std::move(report));
  if (waiting_ != nullptr) {
    // A poll handle serves for one notification, so it is dropped here and the next poll brings a
    // new one.
    fuse_notify_poll(waiting_);
    fuse_pollhandle_destroy(waiting_);
    waiting_ = nullptr;
  }
}

std::vector<std::vector<std::uint8_t>> FuseHidNode::written() {
  std::lock_guard lock(mutex_);
  return written_;
}

int FuseHidNode::onWrite(const char* data, std::size_t size) {
  std::vector<std::uint8_t> report(data, data + size);
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    written_.push_back(report);
    responder = responder_;
  }
  // Called without the lock, because queueInput() takes the non-recursive mutex_ itself.
  if (responder) {
    auto answer = responder(report);
    if (!answer.empty()) queueInput(std::move(answer));
  }
  return static_cast<int>(size);
}

int FuseHidNode::onRead(char* out, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (input_.empty()) return -EAGAIN;
  const std::vector<std::uint8_t> report = std::move(input_.front());
  input_.pop_front();
  // One read consumes one report: a 10-byte read of a 64-byte report loses the other 54 bytes.
  const std::size_t n = std::min(size, report.size());
  std::memcpy(out, report.data(), n);
  return static_cast<int>(n);
}

// Takes ownership of `ph`, which is null when the caller won't wait. Checking the queue and
// keeping the handle under one lock means no report can arrive unnoticed in between.
unsigned FuseHidNode::onPoll(fuse_pollhandle* ph) {
  std::lock_guard lock(mutex_);
  if (!input_.empty()) {
    if (ph != nullptr) fuse_pollhandle_destroy(ph);
    return POLLIN;
  }
  if (ph != nullptr) {
    if (waiting_ != nullptr) fuse_pollhandle_destroy(waiting_);
    waiting_ = ph;
  }
  return 0;
}

}  // namespace kr::test

// A file served through FUSE that behaves like a hidraw node of a device with unnumbered
// reports: it takes 65-byte output reports, hands out queued 64-byte input reports, answers
// poll() and the report-descriptor size ioctl that hidapi asks at open. Lets a test run the
// real hidapi backend without hardware.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;
struct fuse_pollhandle;

namespace kr::test {

class FuseHidNode {
 public:
  using Responder = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& written)>;

  FuseHidNode() = default;
  ~FuseHidNode();
  FuseHidNode(const FuseHidNode&) = delete;
  FuseHidNode& operator=(const FuseHidNode&) = delete;

  // Mounts under a fresh directory; false with the reason when FUSE cannot be used here.
  bool start(std::string& whyNot);
  std::string nodePath() const { return mountPoint_ + "/hidraw0"; }

  // Called for every output report; a non-empty answer is queued as the next input report.
  void setResponder(Responder r);
  // The next `count` opens are refused with EACCES, as before udev has granted access.
  void refuseOpens(int count);
  // How long ago the node was created or had its permissions changed (its change time).
  void setNodeAge(int seconds);
  int opensTried();
  void queueInput(std::vector<std::uint8_t> report);
  std::vector<std::vector<std::uint8_t>> written();

  // FUSE callbacks.
  int onOpen();
  long nodeChangeTime();
  int onWrite(const char* data, std::size_t size);
  int onRead(char* out, std::size_t size);
  unsigned onPoll(fuse_pollhandle* ph);

 private:
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> input_;
  std::vector<std::vector<std::uint8_t>> written_;
  Responder responder_;
  int refusedOpens_ = 0;
  int opensTried_ = 0;
  int nodeAge_ = 3600;
  fuse_pollhandle* waiting_ = nullptr;
  std::string baseDir_;
  std::string mountPoint_;
  fuse* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace kr::test

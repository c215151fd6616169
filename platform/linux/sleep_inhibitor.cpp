/*
 * Asks logind over the system bus for a lock against sleep and idle, and returns it as an object
 * whose lifetime is the hold. inhibitSleep builds one method call, sends it and copies the
 * descriptor out of the reply into a LogindInhibitor, which closes it when destroyed. The bus
 * connection and the messages end with the call. A step that fails returns null and leaves a text
 * in `failure`.
 */
#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

namespace kr::platform {
namespace {

// sd_bus_call counts in microseconds, so this is 5 seconds.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// Sleep and idle are held off, not merely delayed, while the lock's descriptor is open.
class LogindInhibitor final : public SleepInhibitor {
 public:
  explicit LogindInhibitor(int fd) : fd_(fd) {}
  ~LogindInhibitor() override { close(fd_); }
  // A copy would close the same descriptor a second time.
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

 private:
  int fd_;
};

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

void setFailure(std::string* failure, std::string text) {
  if (failure != nullptr) *failure = std::move(text);
}

// sd-bus returns negative errno values, hence the sign change: -13 gives the text for EACCES. A
// message in the bus error takes precedence.
std::string errorText(const char* what, int result, const sd_bus_error* error) {
  std::string text = what;
  text += ": ";
  text += error != nullptr && error->message != nullptr ? error->message : std::strerror(-result);
  return text;
}

}  // namespace

std::unique_ptr<SleepInhibitor> inhibitSleep(std::string_view who, std::string_view why,
                                             std::string* failure) {
  sd_bus* rawBus = nullptr;
  int r = sd_bus_open_system(&rawBus);
  BusPtr bus(rawBus);
  if (r < 0) {
    setFailure(failure, errorText("no system bus", r, nullptr));
    return nullptr;
  }
  sd_bus_message* rawCall = nullptr;
  r = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  // Owned before `r` is checked, so that every return releases it, and declared after `bus`, so
  // that it goes first.
  MessagePtr call(rawCall);
  // A string_view need not end in a null byte, which the "s" arguments require.
  const std::string whoText(who);
  const std::string whyText(why);
  if (r >= 0)
    r = sd_bus_message_append(call.get(), "ssss", "sleep:idle", whoText.c_str(), whyText.c_str(), "block");
  if (r < 0) {
    setFailure(failure, errorText("cannot build the inhibit call", r, nullptr));
    return nullptr;
  }
  // The empty error (what SD_BUS_ERROR_NULL spells as a C compound literal).
  sd_bus_error error{};
  sd_bus_message* rawReply = nullptr;
  r = sd_bus_call(bus.get(), call.get(), kCallTimeoutUsec, &error, &rawReply);
  MessagePtr reply(rawReply);
  if (r < 0) {
    setFailure(failure, errorText("logind refused or is absent", r, &error));
    // Only now, since errorText has copied the message out of it.
    sd_bus_error_free(&error);
    return nullptr;
  }
  sd_bus_error_free(&error);
  int fd = -1;
  r = sd_bus_message_read(reply.get(), "h", &fd);
  // The descriptor belongs to the reply: the hold needs a copy of its own.
  const int held = r < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held < 0) {
    setFailure(failure, errorText("no inhibitor descriptor in logind's answer", r < 0 ? r : -errno, nullptr));
    return nullptr;
  }
  return std::make_unique<LogindInhibitor>(held);
}

}  // namespace kr::platform

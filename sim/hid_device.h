// A simulated HID device: what the firmware of a real one does in answer to the tool's
// packets, over a flash array whose size is the device's capacity. It plugs in below the HID
// transport (SimHidBackend replaces the system's HID layer), so everything above runs as it
// does with a real device.
//
// The link can be paced like a real one: each report, in either direction, then takes a given
// time, so that a whole update takes as long as on a device and its progress can be watched.
//
// Faults can be injected: a command left unanswered (the host sees its report time-out), a
// reply with a corrupt checksum or size byte, a reply with a non-zero status, and the device
// vanishing after a number of reports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace kr::sim {

enum class HidFault { none, noReply, badChecksum, badSize, badStatus };

// What a report takes on a real device's link, in microseconds: the programs' simulated devices
// are paced so by default (--sim-report-us).
inline constexpr std::uint32_t kRealReportMicroseconds = 125;

struct SimHidCommand {
  std::uint8_t code;
  std::uint32_t w1, w2, w3;
  std::uint8_t flag;
  std::uint32_t w4;
  std::uint64_t atReport;  // reports exchanged before this command arrived
};

class SimHidDevice {
 public:
  struct Options {
    std::uint32_t capacity = 8u << 20;
    std::uint32_t bootVersion = 1046;
    // The path names the device's USB ids, as the system's paths do; they are the ids the
    // backend lists it with (0 where the path names none).
    std::u16string path = u"sim:hid#vid_0416&pid_b500#0";
    // How long an unanswered read waits before it fails; negative: the host's whole time-out.
    int unansweredWaitMs = -1;
    // The time each report takes on the link; 0: as fast as the host exchanges them (tests).
    std::uint32_t reportMicroseconds = 0;
  };

  SimHidDevice();
  explicit SimHidDevice(Options options);

  const Options& options() const { return options_; }
  platform::UsbIds usbIds() const {
    return platform::usbIdsInPath(options_.path).value_or(platform::UsbIds{0, 0});
  }
  std::vector<std::uint8_t>& flash() { return flash_; }
  const std::vector<std::uint8_t>& flash() const { return flash_; }
  // Fills the flash from an image file (a shorter image leaves the rest erased); false when the
  // file cannot be read.
  bool loadImage(const std::u16string& path);
  bool saveImage(const std::u16string& path) const;

  // The fault hits the command `commandsFromNow` places ahead (0: the next one).
  void injectFault(HidFault fault, std::size_t commandsFromNow = 0);
  // The device disappears once this many more reports (either direction) have been exchanged.
  void disconnectAfterReports(std::uint64_t reports);
  void unplug();
  void plugIn();
  bool present() const { return present_; }

  const std::vector<SimHidCommand>& commands() const { return commands_; }
  std::uint64_t reportsExchanged() const { return reports_; }
  int count(std::uint8_t code) const;
  unsigned generation() const { return generation_; }

  // The device's end of the report channel.
  bool hostWrite(const platform::HidReport& report, std::size_t& transferred);
  bool hostRead(platform::HidReport& report, std::size_t& transferred, int timeoutMs);

 private:
  struct PendingWrite {
    std::uint32_t address;
    std::uint32_t scrambledLength;
    std::uint32_t checksum;
    std::vector<std::uint8_t> data;
    std::size_t received;
  };

  bool countReport();
  void paceReport();
  void handlePacket(const std::uint8_t* payload);
  void handleCommand(const SimHidCommand& c);
  void finishWrite();
  void reply(const SimHidCommand& request, std::uint32_t status, std::uint32_t result);
  bool inFlash(std::uint64_t address, std::uint64_t length) const;
  bool guarded(const SimHidCommand& c) const;

  Options options_;
  std::vector<std::uint8_t> flash_;
  bool present_ = true;
  unsigned generation_ = 0;
  std::uint64_t reports_ = 0;
  std::chrono::steady_clock::time_point reportDone_{};  // when the last paced report ended
  std::optional<std::uint64_t> vanishAt_;
  std::map<std::size_t, HidFault> faults_;  // by command number
  std::vector<SimHidCommand> commands_;
  HidFault currentFault_ = HidFault::none;
  std::optional<PendingWrite> write_;
  std::uint64_t readAddress_ = 0;
  std::uint32_t readRemaining_ = 0;
  std::optional<std::array<std::uint8_t, 27>> reply_;
};

// Stands in for the system's HID layer while it exists: lists and opens the devices added to
// it, and nothing else.
class SimHidBackend final : public platform::HidBackend {
 public:
  SimHidBackend();
  ~SimHidBackend() override;
  SimHidBackend(const SimHidBackend&) = delete;
  SimHidBackend& operator=(const SimHidBackend&) = delete;

  void add(SimHidDevice& device) { devices_.push_back(&device); }
  void remove(SimHidDevice& device) { std::erase(devices_, &device); }
  std::vector<platform::HidInterface> listInterfaces() override;
  std::unique_ptr<platform::HidConnection> open(std::u16string_view path) override;

 private:
  std::vector<SimHidDevice*> devices_;
  platform::HidBackend* previous_;
};

}  // namespace kr::sim

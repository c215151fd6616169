/*
 * Plays the device end of a HID flashing protocol on a flash array in memory, and puts a backend
 * in place of the platform's so that host code finds and opens these devices. A host report enters
 * through hostWrite(), which adds it to a write in progress or parses it as a command; the outcome
 * waits as a reply, data to stream, or both, until hostRead() fetches it. One exchange is held at
 * a time, and a new command drops what the last one left unsent. Injected faults are keyed by
 * command number, while a planned disconnect is keyed by the count of reports in both directions.
 */
#include "sim/hid_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/cipher.h"
#include "platform/file.h"

namespace kr::sim {
namespace {

constexpr std::uint8_t kErase = 0xF1, kRead = 0xF2, kWrite = 0xF3, kFinish = 0xF4, kBootVersion = 0xF7,
                       kPing = 0xF8, kDecline = 0xF9, kCapacity = 0xFB;
// Both the length a packet states in byte 1 and the number of leading bytes its checksum covers.
// The checksum follows in bytes 23 to 26, which makes the 27 of kPacket.
constexpr std::uint8_t kCovered = 23;
constexpr std::size_t kPacket = 27;
constexpr std::size_t kPayload = 64;
constexpr std::uint32_t kStatusBootVersion = 1046;
constexpr std::uint32_t kSector = 4096;
constexpr std::uint32_t kUnit = 256;
// The firmware's own failure codes; the tool only tells zero from non-zero.
constexpr std::uint32_t kStatusBadPacket = 0xE1, kStatusBadArgument = 0xE2, kStatusBadChecksum = 0xE3,
                        kStatusInjected = 0xEF;

class SimConnection final : public platform::HidConnection {
 public:
  explicit SimConnection(SimHidDevice& device) : device_(device), generation_(device.generation()) {}

  bool writeReport(const platform::HidReport& report, std::size_t& transferred) override {
    transferred = 0;
    return attached() && device_.hostWrite(report, transferred);
  }
  bool readReport(platform::HidReport& report, std::size_t& transferred, int timeoutMs) override {
    transferred = 0;
    return attached() && device_.hostRead(report, transferred, timeoutMs);
  }

 private:
  // A connection does not survive the device being unplugged, even when it comes back.
  bool attached() const { return device_.present() && device_.generation() == generation_; }

  // Held by reference, so the device must outlive its connections.
  SimHidDevice& device_;
  unsigned generation_;
};

}  // namespace

SimHidDevice::SimHidDevice() : SimHidDevice(Options{}) {}

// flash_ takes its size from options_, so options_ has to be initialized first, which depends on
// the members' declaration order. The flash starts out all 0xFF, as if erased.
SimHidDevice::SimHidDevice(Options options) : options_(std::move(options)), flash_(options_.capacity, 0xFF) {}

bool SimHidDevice::loadImage(const std::u16string& path) {
  std::FILE* f = platform::openFile(path, "rb");
  if (f == nullptr) return false;
  // An image shorter than the flash leaves the rest 0xFF, and a longer one is cut at the capacity.
  // Only a read error counts as failure.
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  const std::size_t n = std::fread(flash_.data(), 1, flash_.size(), f);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  (void)n;
  return ok;
}

bool SimHidDevice::saveImage(const std::u16string& path) const {
  std::FILE* f = platform::openFile(path, "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(flash_.data(), 1, flash_.size(), f) == flash_.size();
  // Closing comes first so that it happens even after a failed write, and because buffered data
  // may fail only at this point.
  return std::fclose(f) == 0 && written;
}

void SimHidDevice::injectFault(HidFault fault, std::size_t commandsFromNow) {
  // Commands are numbered from 0, so commandsFromNow 0 means the next one. After 5 commands, a
  // value of 2 marks number 7.
  faults_[commands_.size() + commandsFromNow] = fault;
}

void SimHidDevice::disconnectAfterReports(std::uint64_t reports) {
  // With 10 reports so far and a value of 3, three more go through and the attempt after them
  // unplugs the device.
  vanishAt_ = reports_ + reports;
}

void SimHidDevice::unplug() {
  present_ = false;
  write_.reset();
  reply_.reset();
  readRemaining_ = 0;
}

void SimHidDevice::plugIn() {
  // Without this, plugging in a device that is present would raise generation_ and cut off its
  // open connections.
  if (present_) return;
  present_ = true;
  ++generation_;
  vanishAt_.reset();
}

int SimHidDevice::count(std::uint8_t code) const {
  return static_cast<int>(std::count_if(commands_.begin(), commands_.end(),
                                        [code](const SimHidCommand& c) { return c.code == code; }));
}

// Both directions pass through here. The disconnect is tested before pacing and counting, so a
// report that fails is neither delayed nor counted.
bool SimHidDevice::countReport() {
  if (!present_) return false;
  if (vanishAt_ && reports_ >= *vanishAt_) {
    unplug();
    return false;
  }
  paceReport();
  ++reports_;
  return true;
}

// Reports exchanged back to back follow each other's slots, so that a wait that overslept is made
// up by the next one; after a pause the link starts afresh from now. Either way a report ends no
// earlier than one slot after the one before.
void SimHidDevice::paceReport() {
  if (options_.reportMicroseconds == 0) return;
  const auto slot = std::chrono::microseconds(options_.reportMicroseconds);
  const auto now = std::chrono::steady_clock::now();
  // With 1000 µs slots and the last report done at 5000, a report at 5400 ends at 6000, while one
  // at 6300 starts afresh and ends at 7300.
  const bool backToBack = now <= reportDone_ + slot;
  reportDone_ = (backToBack ? reportDone_ : now) + slot;
  std::this_thread::sleep_until(reportDone_);
}

bool SimHidDevice::hostWrite(const platform::HidReport& report, std::size_t& transferred) {
  if (!countReport()) return false;
  transferred = report.size();
  const std::uint8_t* payload = report.data() + 1;
  // While a write is open every report is data and none is parsed as a command. A 256-byte unit
  // takes four reports of 64 bytes, and the last one completes the write.
  if (write_) {
    const std::size_t take = std::min(kPayload, write_->data.size() - write_->received);
    std::memcpy(write_->data.data() + write_->received, payload, take);
    write_->received += take;
    if (write_->received == write_->data.size()) finishWrite();
    return true;
  }
  handlePacket(payload);
  return true;
}

bool SimHidDevice::hostRead(platform::HidReport& report, std::size_t& transferred, int timeoutMs) {
  if (!present_) return false;
  // With nothing to send, the call waits as a silent device would make it wait and then fails,
  // without counting a report. A negative unansweredWaitMs means the caller's full timeout.
  if (readRemaining_ == 0 && !reply_) {
    const int wait =
        options_.unansweredWaitMs < 0 ? timeoutMs : std::min(timeoutMs, options_.unansweredWaitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    return false;
  }
  if (!countReport()) return false;
  report[0] = 0;
  // A read's data goes out before its reply, so the host gets the status only after the last data
  // report. Addresses past the flash read as 0xFF.
  if (readRemaining_ > 0) {
    std::uint8_t* out = report.data() + 1;
    for (std::size_t i = 0; i < kPayload; ++i) {
      const std::uint64_t at = readAddress_ + i;
      out[i] = at < flash_.size() ? flash_[at] : 0xFF;
    }
    readAddress_ += kPayload;
    readRemaining_ -= static_cast<std::uint32_t>(std::min<std::size_t>(kPayload, readRemaining_));
  } else {
    std::memcpy(report.data() + 1, reply_->data(), kPacket);
    std::memset(report.data() + 1 + kPacket, 0, kPayload - kPacket);
    reply_.reset();
  }
  transferred = report.size();
  return true;
}

void SimHidDevice::handlePacket(const std::uint8_t* p) {
  // countReport() has already counted this report, so reports_ - 1 is its own number from 0.
  const SimHidCommand c{p[0],  kr::loadLe32(p + 2),  kr::loadLe32(p + 6), kr::loadLe32(p + 10),
                        p[14], kr::loadLe32(p + 15), reports_ - 1};
  const bool wellFormed = p[1] == kCovered && std::memcmp(p + 19, "HIDC", 4) == 0 &&
                          kr::loadLe32(p + 23) == KR_Mem_byteSum(p, kCovered);
  // A new command starts a new exchange: whatever the last one left unsent is dropped.
  readRemaining_ = 0;
  reply_.reset();
  const std::size_t number = commands_.size();
  // Malformed packets are logged as well, so they use up a command number and any fault set for
  // it.
  commands_.push_back(c);
  const auto fault = faults_.find(number);
  // Stays in force until the next command, so it also reaches the reply that finishWrite() sends
  // after the data.
  currentFault_ = fault != faults_.end() ? fault->second : HidFault::none;
  if (fault != faults_.end()) faults_.erase(fault);
  if (!wellFormed) {
    reply(c, kStatusBadPacket, 0);
    return;
  }
  handleCommand(c);
}

bool SimHidDevice::inFlash(std::uint64_t address, std::uint64_t length) const {
  return address + length <= flash_.size();
}

bool SimHidDevice::guarded(const SimHidCommand& c) const {
  const bool first = c.code == kPing || c.w1 == settings::kHidGuard1;
  return first && c.w2 == settings::kHidGuard2;
}

void SimHidDevice::handleCommand(const SimHidCommand& c) {
  switch (c.code) {
    case kErase: {
      const std::uint64_t address = std::uint64_t{c.w1} * kSector, length = std::uint64_t{c.w2} * kSector;
      if (!inFlash(address, length)) return reply(c, kStatusBadArgument, 0);
      std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(address), length, 0xFF);
      return reply(c, 0, 0);
    }
    case kRead: {
      const std::uint64_t address = std::uint64_t{c.w1} * kUnit, length = std::uint64_t{c.w2} * kUnit;
      // Returning here suppresses the data as well as the reply.
      if (currentFault_ == HidFault::noReply) return;
      readAddress_ = address;
      // 0x1000000 units make 2^32 bytes, one more than the counter holds, hence the cap. A range
      // outside the flash is still streamed, and the reply after it carries the bad status.
      readRemaining_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX));
      return reply(c, inFlash(address, length) ? 0 : kStatusBadArgument, 0);
    }
    case kWrite: {
      const std::uint64_t address = std::uint64_t{c.w1} * kUnit, length = std::uint64_t{c.w2} * kUnit;
      if (!inFlash(address, length) || c.w3 > length) return reply(c, kStatusBadArgument, 0);
      // No data report would follow to complete an empty write, so it is answered at once.
      if (length == 0) return reply(c, 0, 0);
      // The reply waits until all the data is in. A write refused above never gets here, so the
      // report after it is parsed as a command.
      write_ = PendingWrite{static_cast<std::uint32_t>(address), c.w3, c.w4,
                            std::vector<std::uint8_t>(static_cast<std::size_t>(length)), 0};
      return;
    }
    case kBootVersion:
      return reply(c, guarded(c) ? 0 : kStatusBadArgument, guarded(c) ? options_.bootVersion : 0);
    case kCapacity:
      return reply(c, guarded(c) ? 0 : kStatusBadArgument, guarded(c) ? options_.capacity : 0);
    case kFinish:
    case kPing:
    case kDecline:
      return reply(c, guarded(c) ? 0 : kStatusBadArgument, 0);
    default:
      return reply(c, kStatusBadPacket, 0);
  }
}

void SimHidDevice::finishWrite() {
  PendingWrite w = std::move(*write_);
  // Cleared on every outcome, so the next report is taken as a command again.
  write_.reset();
  if (w.scrambledLength != 0) {
    // The firmware's own descrambler, not the tool's shared one.
    package::WordChain chain(settings::kWordChainSeed);
    chain.descramble(w.data.data(), w.scrambledLength);
  }
  // Still the write command itself, since no packet is parsed while its data comes in.
  const SimHidCommand& request = commands_.back();
  // The checksum covers the whole data after descrambling, and a mismatch leaves the flash
  // unchanged.
  if (KR_Mem_byteSum(w.data.data(), w.data.size()) != w.checksum)
    return reply(request, kStatusBadChecksum, 0);
  std::copy(w.data.begin(), w.data.end(), flash_.begin() + w.address);
  reply(request, 0, 0);
}

// Faults alter only the answer, not the work: an erase or write hit by noReply or badStatus has
// already changed the flash.
void SimHidDevice::reply(const SimHidCommand& request, std::uint32_t status, std::uint32_t result) {
  if (currentFault_ == HidFault::noReply) return;
  if (currentFault_ == HidFault::badStatus) status = kStatusInjected;
  std::array<std::uint8_t, kPacket> r{};
  r[0] = request.code;
  // Set before the checksum is computed, so badSize yields a packet whose sum still matches its
  // contents.
  r[1] = currentFault_ == HidFault::badSize ? kCovered - 1 : kCovered;
  // Firmware before the status words leaves the request's first word standing in the reply.
  kr::storeLe32(&r[2], options_.bootVersion >= kStatusBootVersion ? status : request.w1);
  kr::storeLe32(&r[6], result);
  std::memcpy(&r[19], "HIDC", 4);
  kr::storeLe32(&r[23],
                KR_Mem_byteSum(r.data(), kCovered) + (currentFault_ == HidFault::badChecksum ? 1 : 0));
  reply_ = r;
}

// The previous backend is kept and restored on destruction, so nested backends must be destroyed
// in reverse order.
SimHidBackend::SimHidBackend() : previous_(platform::replaceHidBackend(this)) {}

SimHidBackend::~SimHidBackend() {
  platform::replaceHidBackend(previous_);
}

std::vector<platform::HidInterface> SimHidBackend::listInterfaces() {
  std::vector<platform::HidInterface> interfaces;
  for (SimHidDevice* d : devices_) {
    if (!d->present()) continue;
    const platform::UsbIds ids = d->usbIds();
    interfaces.push_back(platform::HidInterface{d->options().path, ids.vendorId, ids.productId});
  }
  return interfaces;
}

std::unique_ptr<platform::HidConnection> SimHidBackend::open(std::u16string_view path) {
  for (SimHidDevice* d : devices_) {
    // If several present devices share a path, the first in devices_ is opened.
    if (d->present() && d->options().path == path) return std::make_unique<SimConnection>(*d);
  }
  return nullptr;
}

}  // namespace kr::sim

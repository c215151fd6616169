// A device that answers with whatever the input says: the information read and the client-name
// stamp must end with a result, never a crash, whatever comes back.
//
// The input is a sequence of reports, each one control byte and then its payload: the low six
// bits plus one give the payload length (1..64), bit 6 makes the first 27 bytes a well-formed
// reply (size byte, tag and checksum filled in) so that the checks can be passed, bit 7 makes
// the report fail as if the device had gone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/hid/family.h"
#include "device/hid/recognise.h"
#include "device/hid/session.h"
#include "device/hid/transport.h"
#include "device/machine.h"
#include "foundation/memory.h"
#include "platform/hid.h"

namespace {

class ScriptedConnection final : public kr::platform::HidConnection {
 public:
  ScriptedConnection(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool writeReport(const kr::platform::HidReport& report, std::size_t& transferred) override {
    transferred = report.size();
    return true;
  }

  bool readReport(kr::platform::HidReport& report, std::size_t& transferred, int) override {
    transferred = 0;
    if (at_ >= size_) return false;
    const std::uint8_t control = data_[at_++];
    if (control & 0x80) return false;
    const std::size_t length = (control & 0x3F) + 1u;
    report.fill(0);
    const std::size_t take = std::min(length, size_ - at_);
    std::memcpy(report.data() + 1, data_ + at_, take);
    at_ += take;
    if (control & 0x40) {
      std::uint8_t* p = report.data() + 1;
      p[1] = 0x17;
      std::memcpy(p + 19, "HIDC", 4);
      const std::uint32_t sum = KR_Mem_byteSum(p, 23);
      for (int i = 0; i < 4; ++i) p[23 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    transferred = length + 1;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class ScriptedBackend final : public kr::platform::HidBackend {
 public:
  ScriptedBackend(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::vector<kr::platform::HidInterface> listInterfaces() override {
    return {kr::platform::HidInterface{u"fuzz#vid_0416&pid_b500", KR_HID_VENDOR_ID, KR_HID_PRODUCT_ID}};
  }
  std::unique_ptr<kr::platform::HidConnection> open(std::u16string_view) override {
    return std::make_unique<ScriptedConnection>(data_, size_);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

void connectHid(void* machine, const char16_t* path) {
  KR_Machine_connect(static_cast<Machine*>(machine), KR_MACHINE_KIND_HID, path, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScriptedBackend backend(data, size);
  kr::platform::HidBackend* previous = kr::platform::replaceHidBackend(&backend);
  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_Hid_family());
  KR_Machine_setAccept(machine, acceptAll, nullptr);
  if (KR_Hid_findDevice(connectHid, machine) && KR_Machine_isConnected(machine)) {
    KR_MachineHid_writeClientId(static_cast<MachineHid*>(machine->session));
    KR_Machine_writeMainSetting(machine, nullptr);
    KR_Machine_checkPresence(machine);
  }
  KR_Machine_free(machine);
  kr::platform::replaceHidBackend(previous);
  return 0;
}

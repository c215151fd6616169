// Every fault at every step of the information read and of the three small writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "device/hid/family.h"
#include "device/hid/link.h"
#include "sim_hid_fixture.h"

namespace {

using kr::sim::HidFault;

constexpr std::uint32_t kModel = 0x37504443;

enum class Fault { noReply, badChecksum, badSize, badStatus, disconnect };
constexpr Fault kFaults[] = {Fault::noReply, Fault::badChecksum, Fault::badSize, Fault::badStatus,
                             Fault::disconnect};

const char* name(Fault f) {
  switch (f) {
    case Fault::noReply:
      return "no reply";
    case Fault::badChecksum:
      return "bad checksum";
    case Fault::badSize:
      return "bad size";
    case Fault::badStatus:
      return "bad status";
    case Fault::disconnect:
      return "disconnect";
  }
  return "";
}

// What the information read leaves in the Machine, one field per step of the read.
struct Snapshot {
  std::uint32_t modelCode, flashSize, modemMagic;
  int map, settingsFormat;  // the current map as a number: -1 without a session
  std::uint8_t aux, client1, client2;
  std::uint32_t voice, radar, gps, display;
  bool operator==(const Snapshot&) const = default;
};

std::string describe(const Snapshot& s) {
  char text[256];
  std::snprintf(
      text, sizeof text,
      "model %08x flash %x modem %x map %d format %d aux %02x client %02x/%02x versions %u %u %u %u",
      s.modelCode, s.flashSize, s.modemMagic, s.map, s.settingsFormat, s.aux, s.client1, s.client2, s.voice,
      s.radar, s.gps, s.display);
  return text;
}

// The value each field takes when the step that reads it fails.
using Damage = void (*)(Snapshot&);
const Damage kInfoSteps[] = {
    nullptr,  // 0 boot version: the read fails
    // 1 main setting: the device is then taken for one without a record, and the rest is read
    // from the first map and the fixed map of older devices, which are blank on this device.
    [](Snapshot& s) {
      s = Snapshot{0,          s.flashSize, 0,          static_cast<int>(FlashMap::kFixed),
                   -1,         0,           0xFF,       0xFF,
                   0xFFFFFFFF, 0xFFFFFFFF,  0xFFFFFFFF, 0};
    },
    [](Snapshot& s) { s.aux = 0; },              // 2 auxiliary area
    [](Snapshot& s) { s.flashSize = 0; },        // 3 capacity
    [](Snapshot& s) { s.modemMagic = 0; },       // 4 modem record
    [](Snapshot& s) { s.settingsFormat = -1; },  // 5 settings sector
    [](Snapshot& s) { s.client1 = 0xFF; },       // 6 client area 1
    [](Snapshot& s) { s.client2 = 0xFF; },       // 7 client area 2
    [](Snapshot& s) { s.voice = 0; },            // 8 voice version
    [](Snapshot& s) { s.radar = 0; },            // 9 radar-mute version
    [](Snapshot& s) { s.gps = 0; },              // 10 GPS version
    [](Snapshot& s) { s.display = 0; },          // 11 display version
};
constexpr std::size_t kInfoCommands = std::size(kInfoSteps);

class FaultTable : public SimHidTest {
 protected:
  FaultTable() {
    MainSetting r = sampleRecord(kModel);
    ModemSetting modem{};
    modem.magic = KR_RECORD_MAGIC;
    placeMainSetting(KR_HID_SECOND_MAP, r, &modem);
    std::memcpy(device_.flash().data() + 0x1F000, "Owner", 5);
    std::memset(device_.flash().data() + 0x1F100, 0x44, 256);
    // A format-2 settings block: the checksum over 72 data bytes.
    std::uint8_t* settings = device_.flash().data() + 0x19000;
    std::memset(settings + 4, 0, 252);
    settings[10] = 7;
    putWord(0x19000, 7);
    putWord(r.voiceAddress + 4, 11);
    putWord(r.radarAddress, 12);
    putWord(r.gpsAddress, 13);
    putWord(r.displayAddress, 14);
  }

  Snapshot snapshot() const {
    const Machine* m = machine_;
    const MainSetting& ms = m->mainSetting;
    const auto* s = static_cast<const MachineHid*>(m->session);
    return Snapshot{
        ms.modelCode,      ms.flashSize,    m->modemSetting.magic, s ? static_cast<int>(s->currentMap) : -1,
        m->settingsFormat, m->auxArea[0],   m->clientAreas[0],     m->clientAreas[256],
        ms.voiceVersion,   ms.radarVersion, ms.gpsVersion,         ms.displayVersion};
  }

  // Arms `fault` for the command `step` places ahead; `reportsAhead` says where that command's
  // report lies for a disconnect.
  void arm(Fault fault, std::size_t step, std::uint64_t reportsAhead) {
    switch (fault) {
      case Fault::noReply:
        return device_.injectFault(HidFault::noReply, step);
      case Fault::badChecksum:
        return device_.injectFault(HidFault::badChecksum, step);
      case Fault::badSize:
        return device_.injectFault(HidFault::badSize, step);
      case Fault::badStatus:
        return device_.injectFault(HidFault::badStatus, step);
      case Fault::disconnect:
        return device_.disconnectAfterReports(reportsAhead);
    }
  }

  std::vector<SimHidCommand> cleanRun(const std::function<void()>& action) {
    const std::size_t before = device_.commands().size();
    action();
    return {device_.commands().begin() + static_cast<std::ptrdiff_t>(before), device_.commands().end()};
  }
};

TEST_F(FaultTable, InformationRead) {
  const auto clean = cleanRun([&] { ASSERT_NE(connect(), nullptr); });
  ASSERT_EQ(clean.size(), kInfoCommands);
  const Snapshot good = snapshot();
  ASSERT_EQ(good.settingsFormat, 2);
  ASSERT_EQ(good.display, 14u);
  for (Fault fault : kFaults) {
    for (std::size_t step = 0; step < kInfoCommands; ++step) {
      SCOPED_TRACE(std::string(name(fault)) + " at step " + std::to_string(step));
      KR_Machine_freeSession(machine_);
      *machine_ = Machine{};
      machine_->progress.owner = machine_;
      KR_Machine_addFamily(machine_, KR_Hid_family());
      device_.plugIn();
      arm(fault, step, clean[step].atReport - clean[0].atReport);
      const int connected =
          KR_Machine_connect(machine_, KR_MACHINE_KIND_HID, device_.options().path.c_str(), nullptr, nullptr);
      device_.unplug();
      if (step == 0) {
        // The boot-version query is the only one whose status is never judged.
        EXPECT_EQ(connected, fault == Fault::badStatus ? 1 : 0);
        continue;
      }
      ASSERT_EQ(connected, 1);
      Snapshot expected = good;
      // A vanished device fails this step and every later one.
      for (std::size_t s = step; s < (fault == Fault::disconnect ? kInfoCommands : step + 1); ++s)
        kInfoSteps[s](expected);
      const Snapshot got = snapshot();
      EXPECT_EQ(got, expected) << "got      " << describe(got) << "\nexpected " << describe(expected);
    }
  }
}

TEST_F(FaultTable, SmallWrites) {
  ASSERT_NE(connect(), nullptr);
  auto* session = static_cast<MachineHid*>(machine_->session);
  std::uint8_t block[KR_SETTINGS_BLOCK_SIZE] = {};
  struct Write {
    const char* name;
    std::function<int()> run;
    std::size_t failingSteps;  // the steps whose failure fails the write; later ones are the re-read
  };
  const Write writes[] = {
      {"main setting", [&] { return KR_Machine_writeMainSetting(machine_, nullptr); }, 1},
      {"settings", [&] { return KR_MachineHid_writeSetting(session, block); }, 1},
      {"client name",
       [&] {
         std::memset(device_.flash().data() + 0x1F000, 0xFF, 256);
         std::memset(device_.flash().data() + 0x18000, 0xFF, 256);
         return KR_MachineHid_writeClientId(session);
       },
       2},
  };
  for (const Write& w : writes) {
    device_.plugIn();
    KR_DeviceLink_attach(session->link, KR_Hid_open(device_.options().path.c_str()));
    const auto clean = cleanRun([&] { ASSERT_EQ(w.run(), 1); });
    for (Fault fault : kFaults) {
      for (std::size_t step = 0; step < clean.size(); ++step) {
        SCOPED_TRACE(std::string(w.name) + ": " + name(fault) + " at step " + std::to_string(step));
        device_.plugIn();
        KR_DeviceLink_attach(session->link, KR_Hid_open(device_.options().path.c_str()));
        const std::size_t writesBefore = static_cast<std::size_t>(device_.count(HID_CMD_WRITE));
        arm(fault, step, clean[step].atReport - clean[0].atReport);
        const int result = w.run();
        EXPECT_EQ(result, step < w.failingSteps ? 0 : 1) << "command " << int(clean[step].code);
        if (step == 0 && w.failingSteps == 2) {
          EXPECT_EQ(static_cast<std::size_t>(device_.count(HID_CMD_WRITE)), writesBefore)
              << "nothing is written when the read before it failed";
        }
        device_.unplug();
      }
    }
  }
}

}  // namespace

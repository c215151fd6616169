// A Machine over one simulated HID device that stands in for the system's HID layer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device/hid/family.h"
#include "device/hid/session.h"
#include "device/machine.h"
#include "device/records.h"
#include "sim/hid_device.h"

using kr::sim::SimHidCommand;

class SimHidTest : public ::testing::Test {
 protected:
  static kr::sim::SimHidDevice::Options quickOptions(std::uint32_t bootVersion = 1046) {
    kr::sim::SimHidDevice::Options o;
    o.bootVersion = bootVersion;
    o.unansweredWaitMs = 5;  // the real time-out has a test of its own
    return o;
  }

  explicit SimHidTest(kr::sim::SimHidDevice::Options options = quickOptions()) : device_(std::move(options)) {
    backend_.add(device_);
    KR_Machine_addFamily(machine_, KR_Hid_family());
  }
  ~SimHidTest() override {
    KR_DeviceLink_free(link_);
    KR_Machine_free(machine_);
  }

  // A bare link on the device, as the packet layer sees it.
  DeviceLink* openLink(std::uint32_t bootVersion = 0) {
    link_ = KR_DeviceLink_new(nullptr, nullptr);
    KR_DeviceLink_attach(link_, KR_Hid_open(device_.options().path.c_str()));
    link_->bootVersion = bootVersion;
    return link_;
  }

  MachineHid* connect() {
    if (!KR_Machine_connect(machine_, KR_MACHINE_KIND_HID, device_.options().path.c_str(), nullptr,
                            nullptr)) {
      return nullptr;
    }
    return static_cast<MachineHid*>(machine_->session);
  }

  // Puts a valid main-setting sector (and optionally a modem record) into one flash map.
  void placeMainSetting(const FlashMapPlaces& map, const MainSetting& record,
                        const ModemSetting* modem = nullptr) {
    std::uint8_t aux[KR_AUX_AREA_SIZE];
    std::memset(aux, 0xA5, sizeof aux);
    const auto sector =
        KR_Record_buildMainSector(record, modem, std::span<const std::uint8_t, KR_AUX_AREA_SIZE>(aux));
    std::memcpy(device_.flash().data() + map.mainSetting, sector.data(), sector.size());
  }

  static MainSetting sampleRecord(std::uint32_t modelCode) {
    MainSetting r{};
    r.modelCode = modelCode;
    r.magic = KR_RECORD_MAGIC;
    r.regionFlagOff = 1;
    r.voiceAddress = 0x100000;
    r.voiceSize = 0x10000;
    r.radarAddress = 0x120000;
    r.radarSize = 0x1000;
    r.gpsAddress = 0x130000;
    r.gpsSize = 0x2000;
    r.displayAddress = 0x140000;
    r.displaySize = 0x1000;
    return r;
  }

  void putWord(std::uint32_t address, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) device_.flash()[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  kr::sim::SimHidDevice device_;
  kr::sim::SimHidBackend backend_;
  Machine* machine_ = KR_Machine_new();
  DeviceLink* link_ = nullptr;
};

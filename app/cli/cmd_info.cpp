// veltrix-cli info: connects a HID device (the first one found, a given device node, or the
// simulated one) and shows what its records say.
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "device/hid/hid_discovery.h"
#include "device/machine.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "sim/hid_device.h"
#include "sim_flash_image.h"

namespace {

struct Options {
  bool json = false;
  std::string device;
  bool simulate = false;
  std::string simFlash;
  std::uint32_t simBootVersion = 1046;
};

struct Region {
  const char* name;
  std::uint32_t address;
  std::uint32_t size;
};

// Version words are the data's day as seconds since 1970-01-01, without a time zone.
std::string versionDate(std::uint32_t seconds) {
  if (seconds == 0 || seconds == 0xFFFFFFFFu) return "";  // none, or an erased region
  using namespace std::chrono;
  const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

std::string clientName(const Machine& m) {
  std::string raw;
  for (std::size_t i = 0; i < KR_CLIENT_AREA_SIZE && m.clientAreas[i] != 0xFF && m.clientAreas[i] != 0; ++i) {
    raw.push_back(static_cast<char>(m.clientAreas[i]));
  }
  return kr::platform::utf16ToUtf8(kr::platform::ansiToUtf16(raw));
}

std::vector<Region> regionsOf(const MainSetting& s) {
  return {{"server", s.serverAddress, s.serverSize},
          {"tool", s.toolAddress, s.toolSize},
          {"voice", s.voiceAddress, s.voiceSize},
          {"radar-mute", s.radarAddress, s.radarSize},
          {"gps", s.gpsAddress, s.gpsSize},
          {"track", s.trackAddress, s.trackSize},
          {"display", s.displayAddress, s.displaySize},
          {"resource", s.resourceAddress, s.resourceSize},
          {"main-setting", s.mainSettingAddress, s.mainSettingSize},
          {"client-id", s.clientIdAddress, s.clientIdSize},
          {"settings", s.settingsAddress, s.settingsSize}};
}

const char* shortMapName(FlashMap map) {
  return map == FlashMap::kFixed ? "none" : KR_FlashMap_name(map);
}

void printJson(const Machine& m, const DeviceSummary& session) {
  const MainSetting& s = m.mainSetting;
  nlohmann::json regions = nlohmann::json::array();
  for (const Region& r : regionsOf(s))
    regions.push_back({{"name", r.name}, {"address", r.address}, {"size", r.size}});
  const nlohmann::json out = {
      {"path", kr::platform::utf16ToUtf8(session.location)},
      {"modelCode", kr::package::modelCodeText(s.modelCode)},
      {"bootVersion", session.bootVersion},
      {"flashSize", s.flashSize},
      {"map", shortMapName(session.map)},
      {"layoutKind", s.layoutKind},
      {"clientName", clientName(m)},
      {"settingsFormat", m.settingsFormat},
      {"versions",
       {{"gps", versionDate(s.gpsVersion)},
        {"voice", versionDate(s.voiceVersion)},
        {"radarMute", versionDate(s.radarVersion)},
        {"display", versionDate(s.displayVersion)}}},
      {"dataStart", s.dataStart},
      {"usedEnd", s.usedEnd},
      {"regions", regions},
  };
  std::printf("%s\n", out.dump(2).c_str());
}

void printText(const Machine& m, const DeviceSummary& session) {
  const MainSetting& s = m.mainSetting;
  auto orNone = [](const std::string& t) { return t.empty() ? std::string("-") : t; };
  std::printf("device:          %s\n", kr::platform::utf16ToUtf8(session.location).c_str());
  std::printf("model code:      %s\n", orNone(kr::package::modelCodeText(s.modelCode)).c_str());
  std::printf("boot version:    %u\n", session.bootVersion);
  std::printf("flash size:      0x%X\n", s.flashSize);
  std::printf("map:             %s\n", KR_FlashMap_name(session.map));
  std::printf("client name:     %s\n", orNone(clientName(m)).c_str());
  std::printf("data version:    %s\n", orNone(versionDate(s.gpsVersion)).c_str());
  std::printf("voice version:   %s\n", orNone(versionDate(s.voiceVersion)).c_str());
  std::printf("radar version:   %s\n", orNone(versionDate(s.radarVersion)).c_str());
  std::printf("display version: %s\n", orNone(versionDate(s.displayVersion)).c_str());
  std::printf("data area:       0x%X .. 0x%X\n", s.dataStart, s.usedEnd);
  std::printf("%-14s %10s %10s\n", "region", "address", "size");
  for (const Region& r : regionsOf(s)) std::printf("%-14s 0x%08X 0x%08X\n", r.name, r.address, r.size);
}

// Showing a device changes nothing in it: no stamp, no refusal.
int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

void connectFound(void* machine, const char16_t* path) {
  KR_Machine_connect(static_cast<Machine*>(machine), KR_MACHINE_KIND_HID, path, nullptr, nullptr);
}

int runInfo(const Options& o) {
  std::optional<kr::sim::SimHidDevice> sim;
  std::unique_ptr<kr::sim::SimHidBackend> simBackend;
  if (o.simulate) {
    kr::sim::SimHidDevice::Options simOptions;
    simOptions.bootVersion = o.simBootVersion;
    // The image gives the device its capacity; a missing one is a blank device.
    std::optional<kr::cli::SimFlashImage> image;
    if (!o.simFlash.empty()) {
      image = kr::cli::SimFlashImage::open("info", o.simFlash);
      if (!image) return 1;
      simOptions.capacity = image->capacity();
    }
    sim.emplace(simOptions);
    if (image && !image->load(*sim)) return 1;
    simBackend = std::make_unique<kr::sim::SimHidBackend>();
    simBackend->add(*sim);
  }
  Machine* machine = KR_Machine_new();
  if (machine == nullptr) return 1;
  KR_Machine_setAccept(machine, acceptAll, nullptr);
  bool connected = false;
  if (!o.device.empty()) {
    const std::u16string path = kr::platform::fromNativePath(o.device);
    connected = KR_Machine_connect(machine, KR_MACHINE_KIND_HID, path.c_str(), nullptr, nullptr) != 0;
  } else if (KR_Hid_findDevice(connectFound, machine) == 0) {
    std::fprintf(stderr, "no device found\n");
    KR_Machine_free(machine);
    return 1;
  } else {
    connected = KR_Machine_isConnected(machine) != 0;
  }
  int status = 1;
  if (!connected) {
    std::fprintf(stderr, "the device did not answer\n");
  } else {
    const DeviceSummary session = KR_Machine_describe(machine);
    o.json ? printJson(*machine, session) : printText(*machine, session);
    status = 0;
  }
  KR_Machine_free(machine);
  return status;
}

const kr::cli::CommandRegistration kInfo([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("info", "Connect a HID device and show its records");
  cmd->add_flag("--json", options->json, "Machine-readable output");
  auto* device = cmd->add_option("--device", options->device, "HID device node, opened without enumeration");
  auto* simulate = cmd->add_flag("--simulate", options->simulate, "Use the simulated HID device");
  cmd->add_option("--sim-flash", options->simFlash,
                  "Flash image of the simulated device (missing: blank 8 MiB)")
      ->needs(simulate);
  cmd->add_option("--sim-boot-version", options->simBootVersion, "Boot version of the simulated device")
      ->needs(simulate);
  device->excludes(simulate);
  return [options] { return runInfo(*options); };
});

}  // namespace

// veltrix-cli info: connects a HID device (the first one found, a given device node, or the
// simulated one) and shows what its records say.
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/device_options/device_choice.h"
#include "commands.h"
#include "device/machine.h"
#include "exit_status.h"
#include "package/program_entry.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace {

using kr::cli::kExitCommandLine;
using kr::cli::kExitFailed;
using kr::cli::kExitNoDevice;

struct Options {
  bool json = false;
  kr::cli::DeviceOptions device;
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
  // Rounding down to whole days drops any time of day: both 86400 and 172799 give 1970-01-02. A
  // 32-bit count ends in the year 2106, so the text is always ten characters and fits the buffer.
  const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

// Takes the bytes up to the first 0xFF or zero, or the whole area if neither occurs, and converts
// them from the ANSI code page to UTF-8. An area that starts with either value gives an empty
// name.
std::string clientName(const Machine& m) {
  std::string raw;
  // The index is tested before the byte is read, so a name that fills the area does not lead past
  // its end.
  for (std::size_t i = 0; i < KR_CLIENT_AREA_SIZE && m.clientAreas[i] != 0xFF && m.clientAreas[i] != 0; ++i) {
    raw.push_back(static_cast<char>(m.clientAreas[i]));
  }
  return kr::platform::utf16ToUtf8(kr::platform::ansiToUtf16(raw));
}

// Both output forms walk this one table, so a region added here shows up in each, in this order.
// Regions of size 0 are listed like the others.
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

void printJson(const Machine& m, const DeviceSummary& session) {
  const MainSetting& s = m.mainSetting;
  nlohmann::json regions = nlohmann::json::array();
  for (const Region& r : regionsOf(s))
    regions.push_back({{"name", r.name}, {"address", r.address}, {"size", r.size}});
  const nlohmann::json out = {
      {"kind", session.familyName},
      {"path", kr::platform::utf16ToUtf8(session.location)},
      {"modelCode", kr::package::modelCodeText(s.modelCode)},
      {"bootVersion", session.bootVersion},
      {"flashSize", s.flashSize},
      {"map", session.mapKey},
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
  std::printf("kind:            %s\n", session.familyName);
  std::printf("device:          %s\n", kr::platform::utf16ToUtf8(session.location).c_str());
  std::printf("model code:      %s\n", orNone(kr::package::modelCodeText(s.modelCode)).c_str());
  std::printf("boot version:    %u\n", session.bootVersion);
  std::printf("flash size:      0x%X\n", s.flashSize);
  std::printf("map:             %s\n", session.mapText);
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

int runInfo(const Options& o) {
  kr::cli::DeviceChoice choice("info", o.device);
  std::string why;
  if (!choice.ready(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  kr::ui::Updater updater;
  if (!updater.valid()) return kExitFailed;
  Machine* machine = updater.machine();
  KR_Machine_setAccept(machine, acceptAll, nullptr);
  if (!choice.connect(updater, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  const DeviceSummary session = KR_Machine_describe(machine);
  o.json ? printJson(*machine, session) : printText(*machine, session);
  if (!choice.save(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitFailed;
  }
  return kr::cli::kExitSuccess;
}

const kr::cli::CommandRegistration kInfo([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("info", "Connect a device (HID or disk) and show its records");
  cmd->add_flag("--json", options->json, "Machine-readable output");
  kr::cli::addDeviceOptions(*cmd, options->device);
  return [options] {
    if (const auto problem = kr::cli::deviceOptionsProblem(options->device)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return kExitCommandLine;
    }
    return runInfo(*options);
  };
});

}  // namespace

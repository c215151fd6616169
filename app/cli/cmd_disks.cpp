// veltrix-cli disks: every removable volume with what its disk tells and the kind the scan would
// give it. Only looks: no eject, no mode-switch file, so a disk-mode device stays a disk.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "device/disk_scan.h"
#include "platform/codepage.h"
#include "platform/removable.h"
#include "ui/device_families.h"

namespace {

struct DiskListing {
  std::string root;
  std::optional<std::string> rawVendor;
  std::string vendor;
  int kind = 0;  // the disk kind; 0: none
};

// Without raw text the rules are not run at all. The buffer has one place more than
// KR_DISK_VENDOR_MAX for the closing zero, which the conversion to a string needs to find the end.
std::string vendorAfterRules(const std::optional<std::string>& raw) {
  if (!raw) return {};
  char text[KR_DISK_VENDOR_MAX + 1];
  KR_Disk_vendorString(raw->data(), raw->size(), text, sizeof text);
  return text;
}

std::vector<DiskListing> listDisks() {
  kr::platform::RemovableBackend& backend = kr::platform::removableBackend();
  std::vector<DiskListing> disks;
  for (const kr::platform::RemovableVolume& volume : backend.listVolumes()) {
    DiskListing disk;
    disk.root = kr::platform::utf16ToUtf8(volume.root);
    disk.rawVendor = backend.vendorText(volume.root);
    disk.vendor = vendorAfterRules(disk.rawVendor);
    disk.kind = KR_Disk_classify(kr::ui::deviceFamilies(), volume.root.c_str()).match.diskKind;
    disks.push_back(std::move(disk));
  }
  return disks;
}

// The disk's bytes as they came: printable ones as they are, the others (and the backslash) as
// \xNN, so that padding and control bytes stay visible.
std::string escaped(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so that an escape in the output always stands for one byte.
    // The bytes 41 00 print as A\x00, and a real backslash as \x5C.
    if (c >= 0x20 && c <= 0x7E && c != '\\') {
      text.push_back(static_cast<char>(c));
      continue;
    }
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", c);
    text += code;
  }
  return text;
}

// Two digits a byte without separators, so 41 00 becomes 4100. The unsigned loop variable keeps
// bytes from 0x80 up from being widened as negative numbers, which would print more than two
// digits.
std::string hexOf(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char code[3];
    std::snprintf(code, sizeof code, "%02X", c);
    text += code;
  }
  return text;
}

void printJson(const std::vector<DiskListing>& disks) {
  nlohmann::json volumes = nlohmann::json::array();
  for (const DiskListing& d : disks) {
    volumes.push_back({
        {"root", d.root},
        {"rawVendor", d.rawVendor ? nlohmann::json(escaped(*d.rawVendor)) : nlohmann::json(nullptr)},
        {"rawVendorHex", d.rawVendor ? nlohmann::json(hexOf(*d.rawVendor)) : nlohmann::json(nullptr)},
        {"vendor", d.vendor},
        {"kind", d.kind},
        {"kindName", KR_Disk_kindName(d.kind)},
    });
  }
  const nlohmann::json out = {{"volumes", volumes}};
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void printText(const std::vector<DiskListing>& disks) {
  if (disks.empty()) {
    std::printf("no removable volumes\n");
    return;
  }
  for (const DiskListing& d : disks) {
    std::printf("%s\n", d.root.c_str());
    if (d.rawVendor) {
      std::printf("  raw vendor: \"%s\"\n", escaped(*d.rawVendor).c_str());
    } else {
      std::printf("  raw vendor: -\n");
    }
    std::printf("  vendor:     %s\n", d.vendor.empty() ? "-" : d.vendor.c_str());
    std::printf("  kind:       %d (%s)\n", d.kind, KR_Disk_kindName(d.kind));
  }
}

const kr::cli::CommandRegistration kDisks([](CLI::App& app) -> std::function<int()> {
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd =
      app.add_subcommand("disks", "List the removable volumes and the disk kind of each, changing nothing");
  cmd->add_flag("--json", *json, "Machine-readable output");
  return [json] {
    const std::vector<DiskListing> disks = listDisks();
    *json ? printJson(disks) : printText(disks);
    return 0;
  };
});

}  // namespace

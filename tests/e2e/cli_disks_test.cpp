// veltrix-cli disks as a user runs it, on this machine's real drives: the listing names exactly
// the removable volumes the system backend finds (often none here), in text and as JSON, and a
// mounted loop-device volume is not among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/disk_scan.h"
#include "loop_volume.h"
#include "platform/codepage.h"
#include "platform/removable.h"
#include "scratch_dir.h"
#include "ui/device_families.h"

namespace {

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun runDisks(const std::string& arguments) {
  const std::filesystem::path cli = std::filesystem::path(KR_BINARY_DIR) / "app" / "cli" / "veltrix-cli";
  const std::string command = "'" + cli.string() + "' disks " + arguments + " 2>/dev/null";
  CliRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = status >= 0 && (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  return run;
}

std::vector<std::string> systemRoots() {
  std::vector<std::string> roots;
  for (const auto& v : kr::platform::removableBackend().listVolumes())
    roots.push_back(kr::platform::utf16ToUtf8(v.root));
  return roots;
}

// The roots of the JSON listing, after checking that each entry has every field and the kind
// that classifying its root gives.
std::vector<std::string> listedRoots(const nlohmann::json& listing) {
  std::vector<std::string> roots;
  for (const nlohmann::json& v : listing.at("volumes")) {
    const std::string root = v.at("root").get<std::string>();
    roots.push_back(root);
    EXPECT_TRUE(v.at("rawVendor").is_string() || v.at("rawVendor").is_null()) << root;
    EXPECT_TRUE(v.at("vendor").is_string()) << root;
    EXPECT_TRUE(v.at("kindName").is_string()) << root;
    const std::u16string wide = kr::platform::utf8ToUtf16(root);
    EXPECT_EQ(v.at("kind").get<int>(),
              KR_Disk_classify(kr::ui::deviceFamilies(), wide.c_str()).match.diskKind)
        << root;
  }
  return roots;
}

void expectListingOfTheSystem(const std::vector<std::string>& exceptRoot = {}) {
  const CliRun json = runDisks("--json");
  ASSERT_EQ(json.status, 0);
  const nlohmann::json listing = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(listing.is_discarded()) << json.out;
  const std::vector<std::string> roots = listedRoots(listing);
  EXPECT_EQ(roots, systemRoots());
  for (const std::string& root : exceptRoot) EXPECT_EQ(std::count(roots.begin(), roots.end(), root), 0);

  const CliRun text = runDisks("");
  ASSERT_EQ(text.status, 0);
  if (roots.empty()) {
    EXPECT_EQ(text.out, "no removable volumes\n");
    EXPECT_EQ(listing, nlohmann::json::parse(R"({"volumes": []})"));
  }
  for (const std::string& root : roots) EXPECT_NE(text.out.find(root + "\n"), std::string::npos) << root;
}

TEST(CliDisks, ListsTheRemovableVolumesOfThisMachine) {
  expectListingOfTheSystem();
}

TEST(CliDisks, LoopDeviceVolumeIsNotListed) {
  kr::test::ScratchDir dir;
  kr::test::LoopVolume volume(dir, "loop volume");
  if (!volume.ready()) GTEST_SKIP() << volume.skipReason();
  expectListingOfTheSystem({volume.root().string()});
}

}  // namespace

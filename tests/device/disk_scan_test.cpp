// The disk kinds from vendor texts and marker files, the scan over the removable volumes, and the
// mode switch of the maker's disk-mode device, over real folders standing as volumes.
#include "device/disk_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kr_settings.h"
#include "loopback_server.h"
#include "platform/path.h"
#include "platform/removable.h"

namespace {

using kr::test::TempDir;

std::string vendorString(std::string_view raw) {
  char out[KR_DISK_VENDOR_MAX + 1];
  KR_Disk_vendorString(raw.data(), raw.size(), out, sizeof out);
  return out;
}

TEST(DiskVendor, HexPlainAndDamagedTexts) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"4a4c202044455649", "JL  DEVI"},  // hex-encoded
      {"4A4C202044455649", "JL  DEVI"},
      {"4a4c2 2 4445", "JL  DE"},  // a blank inside the hex counts as a zero digit
      {"4a4c002044", "JL"},        // the decoded text ends at its first zero byte
      {"4a4c3", "JL"},             // an odd final digit is dropped
      {"BR25A101", "BR25A101"},    // not hex: taken as it is
      {"0102", "0102"},            // hex that decodes to control bytes is plain text
      {"  WL82x  ", "WL82x"},      // trimmed
      {"JL  DEVI", "JL  DEVI"},
      {std::string("JL\x01"
                   "DEVI"),
       ""},  // a control character: no vendor at all
      {std::string("ab\xff", 3), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vendorString(c.raw), c.text) << c.raw;
  char small[4];
  EXPECT_EQ(KR_Disk_vendorString("BR25A101", 8, small, sizeof small), 3u);
  EXPECT_STREQ(small, "BR2");
  EXPECT_EQ(KR_Disk_vendorString(nullptr, 3, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// Real folders standing as removable volumes, each with the vendor text its disk reports.
class FolderVolumes final : public kr::platform::RemovableBackend {
 public:
  FolderVolumes() : previous_(kr::platform::replaceRemovableBackend(this)) {}
  ~FolderVolumes() override { kr::platform::replaceRemovableBackend(previous_); }

  std::u16string add(const TempDir& folder, std::string vendor) {
    const std::u16string root = kr::platform::fromNativePath(folder.path().string());
    vendors_[root] = std::move(vendor);
    return root;
  }
  std::vector<kr::platform::RemovableVolume> listVolumes() override {
    std::vector<kr::platform::RemovableVolume> volumes;
    for (const auto& [root, vendor] : vendors_) volumes.push_back({root});
    return volumes;
  }
  bool isRemovableRoot(std::u16string_view root) override {
    return vendors_.count(std::u16string(root)) != 0;
  }
  std::optional<std::string> vendorText(std::u16string_view root) override {
    const auto found = vendors_.find(std::u16string(root));
    return found != vendors_.end() ? std::optional(found->second) : std::nullopt;
  }
  bool eject(std::u16string_view root) override {
    ejected.emplace_back(root);
    return true;
  }
  std::vector<std::u16string> ejected;

 private:
  std::map<std::u16string, std::string> vendors_;
  kr::platform::RemovableBackend* previous_;
};

TEST(DiskKind, VendorRulesAndTheAitMarker) {
  TempDir plain;
  TempDir ait;
  kr::test::writeFile(ait / "info.bin", std::string("\x78\x56\x34\x12rest", 8));
  TempDir shortMarker;
  kr::test::writeFile(shortMarker / "info.bin", std::string("\x78\x56\x34", 3));
  TempDir otherMarker;
  kr::test::writeFile(otherMarker / "info.bin", std::string("\x79\x56\x34\x12", 4));
  const auto root = [](const TempDir& d) { return kr::platform::fromNativePath(d.path().string()); };
  const struct {
    const char* vendor;
    const TempDir* folder;
    int kind;
  } cases[] = {
      {"koraltg", &plain, KR_DISK_KIND_HID_MODE},
      {"KoralTG", &plain, KR_DISK_KIND_HID_MODE},
      {"koraltg1", &plain, KR_DISK_KIND_NONE},
      {"JL  DEVI", &plain, KR_DISK_KIND_JIELI},
      {"jl  devi", &plain, KR_DISK_KIND_JIELI},
      {"xqarnx", &plain, KR_DISK_KIND_JIELI},
      {"JL DEVI", &plain, KR_DISK_KIND_NONE},
      {"br25XY37", &plain, KR_DISK_KIND_BR25},
      {"WL82abcd", &plain, KR_DISK_KIND_WL82},
      {"WL8", &plain, KR_DISK_KIND_NONE},
      {"", &ait, KR_DISK_KIND_AIT},
      {"BR25", &ait, KR_DISK_KIND_BR25},
      {"", &shortMarker, KR_DISK_KIND_NONE},
      {"", &otherMarker, KR_DISK_KIND_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KR_Disk_kindOf(c.vendor, root(*c.folder).c_str()), c.kind) << c.vendor;
  }
}

struct Found {
  int kind;
  std::u16string root;
  std::u16string vendor;
};

void record(void* user, int kind, const char16_t* root, const char16_t* vendor) {
  static_cast<std::vector<Found>*>(user)->push_back({kind, root, vendor});
}

TEST(DiskScan, ReportsRecognisedVolumesAndSwitchesTheDiskModeDevice) {
  TempDir br25;
  TempDir other;
  TempDir modeDevice;
  FolderVolumes volumes;
  const std::u16string br25Root = volumes.add(br25, "4252323541313031");  // "BR25A101" in hex
  volumes.add(other, "SanDisk ");
  const std::u16string modeRoot = volumes.add(modeDevice, "koraltg ");
  std::vector<Found> found;
  EXPECT_EQ(KR_Disk_scan(record, &found), 2);
  ASSERT_EQ(found.size(), 2u);
  std::map<int, Found> byKind;
  for (const Found& f : found) byKind[f.kind] = f;
  EXPECT_EQ(byKind.at(KR_DISK_KIND_BR25).root, br25Root);
  EXPECT_EQ(byKind.at(KR_DISK_KIND_BR25).vendor, u"BR25A101");
  EXPECT_EQ(byKind.at(KR_DISK_KIND_HID_MODE).root, modeRoot);
  // The disk-mode device was ejected and got the trigger text, the others nothing.
  EXPECT_EQ(volumes.ejected, std::vector<std::u16string>{modeRoot});
  EXPECT_EQ(kr::test::readFile(modeDevice / "1.txt"), kr::settings::kModeSwitchTrigger);
  EXPECT_FALSE(std::filesystem::exists(br25 / "1.txt"));

  // Classifying the same roots has no side effects; a root that is no removable volume is none.
  EXPECT_EQ(KR_Disk_classify(br25Root.c_str()), KR_DISK_KIND_BR25);
  EXPECT_EQ(KR_Disk_classify(modeRoot.c_str()), KR_DISK_KIND_HID_MODE);
  EXPECT_EQ(volumes.ejected.size(), 1u);
  TempDir notAVolume;
  kr::test::writeFile(notAVolume / "info.bin", std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(KR_Disk_classify(kr::platform::fromNativePath(notAVolume.path().string()).c_str()),
            KR_DISK_KIND_NONE);
  EXPECT_EQ(KR_Disk_classify(nullptr), KR_DISK_KIND_NONE);
}

}  // namespace

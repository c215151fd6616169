// veltrix-cli settings show|set end to end on the simulated HID device: what is shown, what a
// change writes into the device's flash image, and the refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "file_tree.h"
#include "scratch_dir.h"
#include "settings_block.h"

namespace {

using kr::test::BandGroup;
using kr::test::SettingsBlockMaker;
using Bytes = std::vector<std::uint8_t>;

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

SettingsBlockMaker deviceSettings() {
  SettingsBlockMaker maker;
  maker.count(BandGroup::X, 2).count(BandGroup::K, 1).count(BandGroup::Laser, 1);
  maker.band(0, true).band(3, true).range(0, 10500, 10550).zoneInBits(8, 0x60).set(50, 7).set(51, 19);
  return maker;
}

class CliSettings : public ::testing::Test {
 protected:
  void SetUp() override { writeImage(deviceSettings().sealedBytes(), true); }

  void writeImage(const Bytes& settings, bool withModem) {
    const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "TopSecret");
    const Bytes flash = kr::test::settingsDeviceFlash(settings, withModem ? &modem : nullptr);
    dir_.put("flash.bin", std::string(flash.begin(), flash.end()));
  }
  Bytes image() const {
    const std::string bytes = dir_.read("flash.bin");
    return Bytes(bytes.begin(), bytes.end());
  }
  Bytes settingsInImage() const {
    const Bytes all = image();
    return Bytes(all.begin() + kr::test::kSecondMapSettings,
                 all.begin() + kr::test::kSecondMapSettings + KR_SETTINGS_BLOCK_SIZE);
  }

  CliResult cli(const std::string& arguments, const std::string& input = "") {
    dir_.put("in.txt", input);
    const std::string command =
        "timeout 60 '" + std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli' settings " + arguments +
        " --simulate --sim-report-us 0 --sim-flash '" + dir_.file("flash.bin").string() + "' >'" +
        dir_.file("out.txt").string() + "' 2>'" + dir_.file("err.txt").string() + "' <'" +
        dir_.file("in.txt").string() + "'";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }

  kr::test::ScratchDir dir_;
};

TEST_F(CliSettings, ShowListsBandsZoneHiddenFieldsAndMasksThePassword) {
  const CliResult shown = cli("show --json");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto json = nlohmann::json::parse(shown.out);
  EXPECT_EQ(json["title"], "配置   C7PD   Boot:1046");
  const nlohmann::json bands = {
      {{"box", 100}, {"label", "X1頻段10.500~10.550"}, {"on", true}},
      {{"box", 101}, {"label", "X2頻段"}, {"on", false}},
      {{"box", 102}, {"label", "K頻段"}, {"on", false}},
      {{"box", 103}, {"label", "鐳射頻段"}, {"on", true}},
  };
  EXPECT_EQ(json["bands"], bands);
  EXPECT_EQ(json["timeZone"], 8);
  EXPECT_EQ(json["twelveHour"], false);
  EXPECT_EQ(json["brightStart"], 7);
  EXPECT_EQ(json["brightEnd"], 19);
  EXPECT_EQ(json["modem"]["company"], "China Mobile");
  EXPECT_EQ(json["modem"]["apn"], "cmnet");
  EXPECT_EQ(json["modem"]["password"], "********");
  EXPECT_EQ(shown.out.find("TopSecret"), std::string::npos);

  const CliResult text = cli("show");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("on  X1頻段10.500~10.550"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("TopSecret"), std::string::npos);
}

TEST_F(CliSettings, SetWritesTheDeviceAndSucceedsOnlyAfterTheSuccessBox) {
  const CliResult set =
      cli("set --band 'X1頻段=off' --band 'K頻段=on' --time-zone -5 --12-hour on --mph on --bright-start 6 "
          "--bright-end 22 --modem-apn 3gnet --modem-password-stdin",
          "n3wPass\n");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("配置成功！"), std::string::npos);
  const Bytes expected = deviceSettings()
                             .band(0, false)
                             .band(2, true)
                             .zoneInBits(-5, 0x60)
                             .set(16, 0x20)
                             .set(53, 0x20)
                             .set(50, 6)
                             .set(51, 22)
                             .sealedBytes();
  EXPECT_EQ(settingsInImage(), expected);
  const Bytes all = image();
  const std::size_t modem = kr::test::kSecondMapMainSetting + 260;
  EXPECT_EQ(std::string(all.begin() + modem + 100, all.begin() + modem + 106), std::string("3gnet\0", 6));
  EXPECT_EQ(std::string(all.begin() + modem + 180, all.begin() + modem + 188), std::string("n3wPass\0", 8));
  EXPECT_EQ(std::string(all.begin() + modem + 70, all.begin() + modem + 82), "China Mobile") << "kept";

  const auto json = nlohmann::json::parse(cli("show --json").out);
  EXPECT_EQ(json["timeZone"], -5);
  EXPECT_EQ(json["bands"][2]["on"], true);
}

TEST_F(CliSettings, RefusalsLeaveTheImageAsItWas) {
  struct Case {
    const char* what;
    std::string arguments;
    bool withModem;
    Bytes settings;
    int status;           // -1: any failure of the command line's parser
    const char* message;  // on standard error
  };
  const Bytes good = deviceSettings().sealedBytes();
  const Case cases[] = {
      {"unknown band", "set --band 'Ka頻段=on'", true, good, 2, "no band Ka頻段"},
      {"band without a state", "set --band 'K頻段'", true, good, 2, "LABEL=on"},
      {"time zone outside the list", "set --time-zone 12", true, good, -1, "12"},
      {"modem options without a modem record", "set --modem-apn x", false, good, 2, "no modem record"},
      {"password option without a password", "set --modem-password-stdin", true, good, 2, "no line"},
      {"impossible band counts", "set --time-zone 1", true,
       SettingsBlockMaker()
           .count(BandGroup::X, 100)
           .count(BandGroup::SNG, 15)
           .count(BandGroup::INS, 15)
           .sealedBytes(),
       1, "請啟動一次機器以初始化參數！"},
      {"show on impossible band counts", "show", true,
       SettingsBlockMaker().count(BandGroup::Ku, -1).sealedBytes(), 1, "請啟動一次機器以初始化參數！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeImage(c.settings, c.withModem);
    const Bytes before = image();
    const CliResult result = cli(c.arguments);
    if (c.status < 0) {
      EXPECT_NE(result.status, 0);
    } else {
      EXPECT_EQ(result.status, c.status) << result.out << result.err;
    }
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("配置成功！"), std::string::npos);
    EXPECT_TRUE(image() == before);
  }
}

}  // namespace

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

// The status is the program's exit code, or -1 when the shell could not be run at all; out and err
// hold whole texts, so a test can also check what was not printed.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// The known starting block: two X bands, one K and one laser, indexed 0 to 3 in that order, with
// only 0 and 3 on. Tests also build their expected block from it, so a change here moves both
// sides at once.
SettingsBlockMaker deviceSettings() {
  SettingsBlockMaker maker;
  maker.count(BandGroup::X, 2).count(BandGroup::K, 1).count(BandGroup::Laser, 1);
  maker.band(0, true).band(3, true).range(0, 10500, 10550).zoneInBits(8, 0x60).set(50, 7).set(51, 19);
  return maker;
}

class CliSettings : public ::testing::Test {
 protected:
  // Runs before each test, so a test starts from this image whatever another one wrote.
  void SetUp() override { writeImage(deviceSettings().sealedBytes(), true); }

  // Replaces flash.bin as a whole. A null modem gives an image without a modem record, which one
  // refusal case needs. The password put here is the text that the show test searches for.
  void writeImage(const Bytes& settings, bool withModem) {
    const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "TopSecret");
    const Bytes flash = kr::test::settingsDeviceFlash(settings, withModem ? &modem : nullptr);
    dir_.put("flash.bin", std::string(flash.begin(), flash.end()));
  }
  Bytes image() const {
    const std::string bytes = dir_.read("flash.bin");
    return Bytes(bytes.begin(), bytes.end());
  }
  // The copy from image() is held in a variable because both iterators must belong to the same
  // vector; two calls to image() would give iterators into different ones.
  Bytes settingsInImage() const {
    const Bytes all = image();
    return Bytes(all.begin() + kr::test::kSecondMapSettings,
                 all.begin() + kr::test::kSecondMapSettings + KR_SETTINGS_BLOCK_SIZE);
  }

  // The arguments go to the shell as they are, so callers quote labels and odd bytes themselves.
  // Standard input always comes from a file: with the default empty input a read meets end of file
  // at once instead of waiting at a terminal, and timeout ends a run that hangs.
  CliResult cli(const std::string& arguments, const std::string& input = "") {
    dir_.put("in.txt", input);
    const std::string command =
        "timeout 60 '" + std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli' settings " + arguments +
        " --simulate --sim-report-us 0 --sim-flash '" + dir_.file("flash.bin").string() + "' >'" +
        dir_.file("out.txt").string() + "' 2>'" + dir_.file("err.txt").string() + "' <'" +
        dir_.file("in.txt").string() + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: an exit with 2 must be unpacked by
    // WEXITSTATUS before it compares equal to 2. The -1 of a failed call is kept apart, since it
    // is no wait status.
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }

  kr::test::ScratchDir dir_;
};

TEST_F(CliSettings, ShowListsBandsZoneHiddenFieldsAndMasksThePassword) {
  const CliResult shown = cli("show --json");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto json = nlohmann::json::parse(shown.out);
  EXPECT_EQ(json["title"], "配置   C7PD   Boot:1046");
  // A box number is 100 plus the band's index. Only band 0 was given a range, so only its label
  // carries one, 10500 shown as 10.500; the two X bands are numbered, while the single K and laser
  // bands are not.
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
  // Eight asterisks stand for a nine-letter password, so the mask does not give its length away.
  EXPECT_EQ(json["modem"]["password"], "********");
  // The raw output is searched, so the password would be found under any other key too.
  EXPECT_EQ(shown.out.find("TopSecret"), std::string::npos);

  const CliResult text = cli("show");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("on  X1頻段10.500~10.550"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("TopSecret"), std::string::npos);
}

TEST_F(CliSettings, SetWritesTheDeviceAndSucceedsOnlyAfterTheSuccessBox) {
  // The band is named X1頻段 although show prints its range behind that label: the range is not
  // needed to match. The password comes on standard input, which keeps it out of the command line.
  const CliResult set =
      cli("set --band 'X1頻段=off' --band 'K頻段=on' --time-zone -5 --12-hour on --mph on --bright-start 6 "
          "--bright-end 22 --modem-apn 3gnet --modem-password-stdin",
          "n3wPass\n");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("配置成功！"), std::string::npos);
  // The starting block with just the requested fields changed, then sealed again. Comparing whole
  // blocks also proves that band 1, band 3 and the other bytes were left alone. Bytes 16 and 53
  // hold the 12-hour and mph switches between them.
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
  // The explicit length 6 takes the closing NUL into the comparison; without it the literal would
  // end at the NUL, and leftovers of a longer old value could go unnoticed.
  EXPECT_EQ(std::string(all.begin() + modem + 100, all.begin() + modem + 106), std::string("3gnet\0", 6));
  EXPECT_EQ(std::string(all.begin() + modem + 180, all.begin() + modem + 188), std::string("n3wPass\0", 8));
  // No option named the company, so rewriting the record must carry its old text over.
  EXPECT_EQ(std::string(all.begin() + modem + 70, all.begin() + modem + 82), "China Mobile") << "kept";

  // A second process reads the image back, so the values come from the stored flash and not from
  // the first run's memory.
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
    // 2 for a mistake in the command line, 1 when the device's own settings block is refused.
    int status;
    const char* message;  // on standard error
  };
  const Bytes good = deviceSettings().sealedBytes();
  // The limits are tested one step outside: zone 12 where 11 is the last, -13 where -12 is the
  // first, an APN of 51 bytes where 50 fit. Each case breaks one rule except the wrapping one,
  // which has two bad hours.
  const Case cases[] = {
      {"unknown band", "set --band 'Ka頻段=on'", true, good, 2, "no band Ka頻段"},
      {"band without a state", "set --band 'K頻段'", true, good, 2, "LABEL=on"},
      {"time zone outside the list", "set --time-zone 12", true, good, 2, "--time-zone"},
      {"time zone below the list", "set --time-zone -13", true, good, 2, "--time-zone"},
      // The window's hours: the daytime brightness starts from 3 to 10 and ends from 15 to 23; a
      // byte would keep 300 as 44 and -7 as 249.
      {"brightness hours a byte would wrap", "set --bright-start 300 --bright-end -7", true, good, 2,
       "--bright-start"},
      {"brightness end below zero", "set --bright-end -7", true, good, 2, "--bright-end"},
      {"brightness start before its hours", "set --bright-start 2", true, good, 2, "--bright-start"},
      {"brightness start after its hours", "set --bright-start 11", true, good, 2, "--bright-start"},
      {"brightness end before its hours", "set --bright-end 14", true, good, 2, "--bright-end"},
      {"brightness end after its hours", "set --bright-end 24", true, good, 2, "--bright-end"},
      {"brightness hour that is no number", "set --bright-start seven", true, good, 2, "--bright-start"},
      {"APN longer than its field", "set --modem-apn " + std::string(51, 'a'), true, good, 2, "--modem-apn"},
      {"user name the code page cannot hold", "set --modem-user '\xF0\x9F\x98\x80'", true, good, 2,
       "--modem-user"},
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
    // The image is rebuilt for each case, so a write that slipped through in one cannot spoil the
    // next; the copy to compare with must be taken after this.
    writeImage(c.settings, c.withModem);
    const Bytes before = image();
    const CliResult result = cli(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("配置成功！"), std::string::npos);
    // The whole flash is compared, not just the settings block. EXPECT_TRUE keeps the image's
    // bytes out of a failure message.
    EXPECT_TRUE(image() == before);
  }
}

// Every value that the window offers is taken and stored as it is: the ends of its hour ranges
// and of its time zones, and modem texts that fill their fields exactly.
TEST_F(CliSettings, SetTakesEveryValueTheWindowOffers) {
  struct Case {
    std::string arguments;
    const char* field;  // in the JSON of settings show
    nlohmann::json shown;
  };
  const Case cases[] = {
      {"--bright-start 3", "brightStart", 3}, {"--bright-start 10", "brightStart", 10},
      {"--bright-end 15", "brightEnd", 15},   {"--bright-end 23", "brightEnd", 23},
      {"--time-zone -12", "timeZone", -12},   {"--time-zone 11", "timeZone", 11},
  };
  // The image is not rebuilt here: each set builds on the one before, and only the field just
  // changed is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CliResult set = cli("set " + c.arguments);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("配置成功！"), std::string::npos) << set.out;
    const auto json = nlohmann::json::parse(cli("show --json").out);
    EXPECT_EQ(json[c.field], c.shown);
  }
  // 50 bytes fill the APN field and 30 the password field, one less than the lengths refused in
  // the other tests. Show masks the password, so for it only the accepted status is checked.
  const std::string apn(50, 'a');
  const CliResult full = cli("set --modem-apn " + apn + " --modem-user 用戶 --modem-password-stdin",
                             std::string(30, 'p') + "\n");
  EXPECT_EQ(full.status, 0) << full.err;
  const auto json = nlohmann::json::parse(cli("show --json").out);
  EXPECT_EQ(json["modem"]["apn"], apn);
  EXPECT_EQ(json["modem"]["user"], "用戶");
}

// A password that its field cannot hold is refused too, without being shown.
TEST_F(CliSettings, PasswordLongerThanItsFieldIsRefusedUnshown) {
  const Bytes before = image();
  // One more than the 30 characters accepted above.
  const std::string password(31, 'p');
  const CliResult set = cli("set --modem-password-stdin", password + "\n");
  EXPECT_EQ(set.status, 2) << set.err;
  // The message names the field in words; the next check makes sure that it does not quote the
  // value.
  EXPECT_NE(set.err.find("the password"), std::string::npos) << set.err;
  EXPECT_EQ(set.err.find(password), std::string::npos) << set.err;
  EXPECT_TRUE(image() == before);
}

}  // namespace

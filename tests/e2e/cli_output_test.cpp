// What veltrix-cli writes where: standard output carries a command's result only, so that its
// JSON passes `python3 -m json.tool` on every kind of device; the diagnostic trace lines appear
// only with --verbose, and then on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "file_tree.h"
#include "foundation/byte_order.h"
#include "kr_settings.h"
#include "package/program_entry.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "settings_block.h"
#include "sim/ait_card.h"

namespace {

namespace fs = std::filesystem;

// One finished run of the program: its exit status and everything it wrote to each stream. The
// streams are kept apart because the tests here turn on which of the two a line came out on.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// Text looked for to tell a trace line from other output. Checks that it is absent would pass
// emptily if the trace format changed, so the verbose runs below also require it to be present.
constexpr char kTraceMark[] = "][INFO]: ";

// The files of a BR25 file device whose "set.dat" is valid; without "data.dat", whose absence
// the connect traces.
void makeFileDevice(const fs::path& root) {
  std::vector<std::uint8_t> settings(4096, 0);
  std::uint8_t* data = settings.data() + 4;
  kr::storeLe32(data, kr::package::modelCodeWord("CBA1"));
  kr::storeLe32(data + 261, 0x12345678);
  // The checksum is the plain sum of the 265 bytes after the first word, so both stores above must
  // come first. The last word, at data + 261, fills bytes 261 to 264 and so ends exactly where the
  // sum does. A field changed after this point would leave a sum that no longer matches.
  std::uint32_t sum = 0;
  for (int i = 0; i < 265; ++i) sum += data[i];
  kr::storeLe32(settings.data(), sum);
  kr::test::writeTree(root / "set.dat", std::string(settings.begin(), settings.end()));
  kr::test::writeTree(root / "upbuf.dat", std::string(5, '\xFF'));
  // The explicit length 8 keeps the zero bytes: built from the literal alone, the string would end
  // at the first of them and hold one byte.
  for (const char* name : {"oled.dat", "voice.dat", "radar.dat"})
    kr::test::writeTree(root / name, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
}

kr::sim::AitInfo cardInfo() {
  kr::sim::AitInfo info;
  info.modelCode = "RDUK";
  info.modelVariant = 2;
  info.gpsDate = 20240517;
  info.gpsSize = 0x10000;
  info.clientName = kr::settings::kClientName;
  return info;
}

class CliOutput : public ::testing::Test {
 protected:
  // Lays out one device of each kind that needs files beforehand: a flash image, a folder standing
  // as a disk, and a card. GoogleTest makes a new fixture for each test, so no test sees what
  // another's commands wrote. A failed assertion here keeps the test body from running.
  void SetUp() override {
    kr::test::SettingsBlockMaker settings;
    settings.count(kr::test::BandGroup::X, 2).band(0, true).zoneInBits(8, 0x60).set(50, 7).set(51, 19);
    const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "TopSecret");
    const auto flash = kr::test::settingsDeviceFlash(settings.sealedBytes(), &modem);
    dir_.put("hid.bin", std::string(flash.begin(), flash.end()));
    makeFileDevice(dir_.file("br25"));
    ASSERT_TRUE(kr::sim::writeAitCard(dir_.file("card"), cardInfo()));
    fs::create_directories(dir_.file("private"));
  }

  // Runs the program through the shell with its runtime and configuration folders inside the
  // scratch directory, so the user's own trust list plays no part. File names in the arguments
  // must already be quoted. A run over 120 seconds is ended by timeout with status 124, and -1
  // means that no shell could be started. Each call overwrites out.txt and err.txt.
  CliResult cli(const std::string& arguments) {
    const std::string program = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    const std::string command = "XDG_RUNTIME_DIR='" + dir_.file("private").string() + "' XDG_CONFIG_HOME='" +
                                dir_.file("config").string() + "' timeout 120 '" + program + "' " +
                                arguments + " >'" + dir_.file("out.txt").string() + "' 2>'" +
                                dir_.file("err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }

  // Whether `python3 -m json.tool` takes the last command's standard output.
  bool jsonToolTakesTheOutput() const {
    const std::string command =
        "python3 -m json.tool '" + dir_.file("out.txt").string() + "' >/dev/null 2>&1";
    // The tool exits with a failure on empty output and on stray text before or after the JSON
    // value, so one misplaced line is enough to give false.
    return std::system(command.c_str()) == 0;
  }

  std::string quoted(std::string_view name) const { return "'" + dir_.file(name).string() + "'"; }

  kr::test::ScratchDir dir_;
};

TEST_F(CliOutput, JsonOfEveryDeviceKindIsPureJson) {
  struct Kind {
    const char* name;
    std::string device;
    bool needsFuse;
    int settingsStatus;  // an AIT card keeps no settings: a device that cannot be used for them
  };
  const Kind kinds[] = {
      {"simulated HID device", "--simulate --sim-report-us 0 --sim-flash " + quoted("hid.bin"), false, 0},
      {"JieLi frame device", "--simulate-disk WL82A101 --sim-report-us 0 --sim-flash " + quoted("wl82.bin"),
       true, 0},
      {"JieLi file device", "--disk " + quoted("br25") + " --vendor BR25A101", false, 0},
      {"AIT card", "--disk " + quoted("card"), false, 3},
  };
  for (const Kind& kind : kinds) {
    // Leaves out just this row: GTEST_SKIP would return from the test and drop the kinds after it.
    if (kind.needsFuse && !fs::exists("/dev/fuse")) {
      std::cerr << kind.name << " left out: no /dev/fuse, the simulated disk cannot be served\n";
      continue;
    }
    // Declared as std::string, not auto, so that the comparison below is by text and not by
    // pointer.
    for (const std::string command : {"info --json", "settings show --json"}) {
      SCOPED_TRACE(kind.name + (": " + command));
      const CliResult r = cli(command + " " + kind.device);
      // Only the settings command may end with a kind's own status: for the card, info must give 0
      // and settings show 3, and the output must be JSON in both cases.
      EXPECT_EQ(r.status, command == "info --json" ? 0 : kind.settingsStatus) << r.err;
      EXPECT_TRUE(jsonToolTakesTheOutput()) << r.out;
      EXPECT_EQ(r.out.find(kTraceMark), std::string::npos) << r.out;
    }
  }
}

// Commands whose work leaves trace lines: without --verbose none appears, with it they come on
// standard error, and standard output holds the same result either way.
TEST_F(CliOutput, TraceLinesComeOnlyWithVerboseAndOnStandardError) {
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  dir_.put("sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  // The first line has the form of a digest and a name, the second does not. The trust list row
  // expects the first in the result and a trace about the second.
  kr::test::writeTree(dir_.file("config/veltrix/trusted-programs.txt"),
                      std::string(64, 'a') + " a flasher\nnot a line of the list\n");
  struct Row {
    const char* what;
    std::string arguments;
    const char* traced;  // a trace line holds it
    const char* result;  // standard output holds it
  };
  const Row rows[] = {
      {"info on a file device", "info --disk " + quoted("br25") + " --vendor BR25A101", "holds no data.dat",
       "kind:"},
      {"settings show on a file device", "settings show --disk " + quoted("br25") + " --vendor BR25A101",
       "holds no data.dat", "bands:"},
      {"update of a simulated HID device",
       "update --package " + quoted("sample.dkr") + " --simulate --sim-report-us 0 --sim-flash " +
           quoted("u.bin"),
       "write main setting", "更新成功！"},
      {"trust list with a line that is none", "trust list", "is not \"SHA256 name\"", "a flasher"},
  };
  // Each row runs twice on the same files, so the verbose update starts from the u.bin that the
  // quiet one left and must succeed on it as well.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CliResult quiet = cli(row.arguments);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // Both streams are searched together, since without the option a trace line is wrong on
    // either.
    EXPECT_EQ((quiet.out + quiet.err).find(kTraceMark), std::string::npos) << quiet.out << quiet.err;
    EXPECT_NE(quiet.out.find(row.result), std::string::npos) << quiet.out;
    const CliResult verbose = cli(row.arguments + " --verbose");
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out.find(kTraceMark), std::string::npos) << verbose.out;
    // The row's own message is checked besides the general mark, which any other trace line would
    // satisfy.
    EXPECT_NE(verbose.err.find(row.traced), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find(kTraceMark), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.out.find(row.result), std::string::npos) << verbose.out;
  }
  // Given before the command, too.
  const CliResult before = cli("--verbose info --disk " + quoted("br25") + " --vendor BR25A101");
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_NE(before.err.find("holds no data.dat"), std::string::npos) << before.err;
}

}  // namespace

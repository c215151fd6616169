// The exit statuses of veltrix-cli as README's table gives them, one row per way a command can
// end: 0 success, 1 a failed run or a bad input file, 2 a mistake in the command line (the
// message names what was wrong), 3 a device that cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "kr_settings.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"

namespace {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

struct Row {
  const char* arguments;
  int status;
  const char* errorNames;  // a text the message on standard error must hold; "" for none
};

class CliExitStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.put("not-a-package.dkr", "no package here");
    std::filesystem::create_directory(dir_.file("empty-folder"));
  }

  CliResult cli(const std::string& arguments, const std::string& environment = "") {
    const std::string command = "cd '" + dir_.path().string() + "' && XDG_CONFIG_HOME='" +
                                dir_.file("config").string() + "' XDG_RUNTIME_DIR='" + dir_.path().string() +
                                "' " + environment + " timeout 60 '" + std::string(KR_BINARY_DIR) +
                                "/app/cli/veltrix-cli' " + arguments + " >'" + dir_.file("out.txt").string() +
                                "' 2>'" + dir_.file("err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }

  kr::test::ScratchDir dir_;
};

TEST_F(CliExitStatus, EveryWayOfEndingHasItsStatus) {
  const Row rows[] = {
      {"version", 0, ""},
      {"--help", 0, ""},
      {"camera --help", 0, ""},
      {"", 2, "a command is required"},
      {"bogus", 2, "unknown command \"bogus\""},
      {"camera", 2, "veltrix-cli camera: a command is required"},
      {"camera bogus", 2, "unknown command \"bogus\""},
      {"settings nope", 2, "unknown command \"nope\""},
      {"info --bogus", 2, "--bogus"},
      {"version extra", 2, "extra"},
      {"info --disk", 2, "--disk"},
      {"inspect", 2, "PACKAGE"},
      {"trust add not-a-digest", 2, "not-a-digest"},
      {"inspect not-a-package.dkr", 1, ""},
      {"inspect missing.dkr", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const CliResult result = cli(row.arguments);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_NE(result.err.find(row.errorNames), std::string::npos) << result.err;
    // A mistake in the command line is never answered with the parser's own numbers.
    if (row.status == 2) {
      EXPECT_NE(result.err.find("--help"), std::string::npos);
    }
  }
}

// Each command's failures of its files and its device, as README's table sorts them: a file
// that cannot be read, used or written is a failed run (1), a value or a name that the command
// does not take is a mistake in the command line (2), a device that cannot be used is 3.
TEST_F(CliExitStatus, EveryCommandsFileAndDeviceFailuresHaveTheirStatus) {
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  dir_.put("sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  dir_.put("not-a-picture.png", "no picture here");
  dir_.put("not-json.json", "{");
  dir_.put("odd-size.bin", "five!");
  kr::sim::AitInfo card;
  card.modelCode = "RDUK";
  card.clientName = kr::settings::kClientName;
  ASSERT_TRUE(kr::sim::writeAitCard(dir_.file("card"), card));
  const std::string sim = " --simulate --sim-report-us 0 --sim-flash flash.bin";
  const std::string digest(64, 'a');
  struct FailureRow {
    const char* arguments;
    std::string more;  // appended to the arguments
    int status;
    const char* errorNames;  // a text the message on standard error must hold
    const char* environment = "";
  };
  const FailureRow rows[] = {
      {"inspect sample.dkr", "", 0, ""},
      {"update --package sample.dkr", sim, 0, ""},
      {"info", sim, 0, ""},
      {"disks", "", 0, ""},
      // Files.
      {"pack not-json.json -o out.dkr", "", 1, "parse error"},
      {"pack missing.json -o out.dkr", "", 1, "missing.json"},
      {"picture not-a-picture.png -o out.bmp", "", 1, "no picture"},
      {"camera synth -n 5 -o no-folder/out.csv", "", 1, "cannot write"},
      {"camera blob missing.csv --form compact -o out.bin", "", 1, "cannot read"},
      {"camera packs missing.csv --dir packs", "", 1, "cannot read"},
      {"camera show not-a-package.dkr", "", 1, "no camera blob"},
      {"voice build missing.json -o out.bin", "", 1, "cannot read"},
      {"voice show not-a-package.dkr", "", 1, "no voice table"},
      {"update --package missing.dkr", sim, 1, "missing.dkr"},
      {"update --package not-a-package.dkr", sim, 1, "not an update package"},
      {"trust remove", " " + digest, 1, "not on the user's list"},
      // The whole URL, not only the server: an edition whose URL table has its own row ignores the
      // server setting.
      {"check", "", 1, "127.0.0.1:1", "VELTRIX_VERSION_URL=http://127.0.0.1:1/AutoUpdate.txt"},
      {"settings show", sim, 1, "請啟動一次機器以初始化參數！"},
      // Values and names that the command does not take.
      {"camera blob missing.csv --form bogus -o out.bin", "", 2, "bogus"},
      {"camera blob missing.csv --date yesterday -o out.bin", "", 2, "yesterday"},
      {"camera packs missing.csv --dir packs --plain-record-size 4", "", 2, "at least 9 bytes"},
      {"voice build missing.json --date yesterday -o out.bin", "", 2, "yesterday"},
      {"settings set --bright-start 300", sim, 2, "--bright-start"},
      {"update --package sample.dkr --voice Klingon", sim, 2, "Klingon"},
      {"update --package sample.dkr --countries Atlantis", sim, 2, "Atlantis"},
      {"update --package sample.dkr --provinces Atlantis", sim, 2, "Atlantis"},
      {"info --sim-flash flash.bin", "", 2, "--sim-flash"},
      {"settings show --sim-flash flash.bin", "", 2, "--sim-flash"},
      {"update --package sample.dkr --sim-flash flash.bin", "", 2, "--sim-flash"},
      {"update --package sample.dkr --simulate", "", 2, "--sim-flash"},
      // Devices.
      {"info --device /dev/null", "", 3, "/dev/null"},
      {"info --disk missing-folder --vendor BR25A101", "", 3, "missing-folder"},
      {"info --disk empty-folder --vendor BR25A101", "", 3, "not a device of this tool"},
      {"info --simulate --sim-flash odd-size.bin", "", 3, "odd-size.bin"},
      {"settings show --disk missing-folder --vendor BR25A101", "", 3, "missing-folder"},
      {"settings show --disk empty-folder --vendor BR25A101", "", 3, "not a device of this tool"},
      {"settings set --12-hour on --disk empty-folder --vendor BR25A101", "", 3, "not a device of this tool"},
      {"settings show --disk card", "", 3, "ait"},
      {"update --package sample.dkr --disk empty-folder --vendor BR25A101", "", 3,
       "not a device of this tool"},
      {"update --package sample.dkr --device /dev/null", "", 3, "/dev/null"},
      {"update --package sample.dkr --simulate --sim-flash odd-size.bin", "", 3, "odd-size.bin"},
  };
  std::set<int> statuses;
  for (const FailureRow& row : rows) {
    const std::string arguments = row.arguments + row.more;
    SCOPED_TRACE(arguments);
    std::filesystem::remove(dir_.file("flash.bin"));
    const CliResult result = cli(arguments, row.environment);
    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    EXPECT_NE(result.err.find(row.errorNames), std::string::npos) << result.err;
    if (row.status != 0) {
      EXPECT_FALSE(result.err.empty()) << "a failure says why";
    }
    statuses.insert(row.status);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.dkr")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("packs")));

  // README's table names exactly the statuses that the commands give.
  std::ifstream readme(KR_README);
  const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  const std::size_t section = text.find("\n## Exit statuses\n");
  ASSERT_NE(section, std::string::npos) << "README has its exit-status table";
  const std::string table = text.substr(section, text.find("\n## ", section + 1) - section);
  std::set<int> documented;
  const std::regex row("\n\\| ([0-9]+) \\|");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
    documented.insert(std::stoi((*it)[1]));
  EXPECT_EQ(documented, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(statuses, documented);
}

}  // namespace

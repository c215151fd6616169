// The exit statuses of veltrix-cli as README's table gives them, one row per way a command can
// end: 0 success, 1 a failed run or a bad input file, 2 a mistake in the command line (the
// message names what was wrong), 3 a device that cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch_dir.h"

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
    dir_.put("empty-folder/.keep", "");
  }

  CliResult cli(const std::string& arguments) {
    const std::string command = "cd '" + dir_.path().string() + "' && XDG_CONFIG_HOME='" +
                                dir_.file("config").string() + "' timeout 60 '" + std::string(KR_BINARY_DIR) +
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

}  // namespace

// veltrix-cli info on an AIT SD card folder: what "info.bin" says, as the command shows it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_ait_fixture.h"

namespace {

using kr::test::CliAit;
using kr::test::CliResult;
namespace fs = std::filesystem;

// Runs info on the fixture's card and compares the JSON with what cardInfo() wrote, so the two
// must change together.
TEST_F(CliAit, InfoDescribesTheCard) {
  const CliResult r = cli("info --json --disk '" + card().string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["kind"], "ait");
  EXPECT_EQ(info["modelCode"], "RGGP") << "the regional model takes the common program";
  EXPECT_EQ(info["layoutKind"], 3);
  EXPECT_EQ(info["flashSize"], 0x1000000);
  EXPECT_EQ(info["clientName"], kr::settings::kClientName);
  EXPECT_EQ(info["versions"]["gps"], "2024-05-17");
  EXPECT_EQ(info["versions"]["voice"], "2023-09-01");
  // cardInfo() sets no display date, so this version is empty.
  EXPECT_EQ(info["versions"]["display"], "");
  // The empty last component adds a separator: "card" and "card/" are unequal paths.
  EXPECT_EQ(fs::path(info["path"].get<std::string>()), card() / "");
}

}  // namespace

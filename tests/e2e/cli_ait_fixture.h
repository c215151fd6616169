// The command line on AIT SD cards: a card folder with "info.bin" and the program run with its
// own private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/digest.h"
#include "kr_settings.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"

namespace kr::test {

// Runs the command line as a separate process on a card folder written afresh for each test, and
// returns its exit status with both output streams. SetUp writes the card from cardInfo() and
// creates the folder that cli() passes as XDG_RUNTIME_DIR. Each cli() call overwrites the output
// files of the call before, so the result holds their text.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

inline std::string digestOf(const std::filesystem::path& file) {
  const auto digest = KR_Sha256_ofFile(file.u16string().c_str());
  // Empty when the file gives no digest.
  return digest ? KR_Sha256_hex(*digest) : std::string();
}

inline kr::sim::AitInfo cardInfo() {
  kr::sim::AitInfo info;
  info.modelCode = "RDUK";
  info.modelVariant = 2;
  info.gpsDate = 20240517;
  info.gpsSize = 0x10000;
  info.voiceDate = 20230901;
  info.clientName = kr::settings::kClientName;
  return info;
}

class CliAit : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kr::sim::writeAitCard(card(), cardInfo()));
    std::filesystem::create_directories(dir_.file("private"));
  }

  std::filesystem::path card() const { return dir_.file("card"); }
  std::filesystem::path privateFolder() const { return dir_.file("private") / "veltrix"; }

  CliResult cli(const std::string& arguments) {
    const std::string program = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    // The arguments reach the shell as they are, so callers quote paths themselves.
    const std::string command = "XDG_RUNTIME_DIR='" + dir_.file("private").string() + "' '" + program + "' " +
                                arguments + " >'" + dir_.file("out.txt").string() + "' 2>'" +
                                dir_.file("err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    // The exit code is the second byte of the wait status: raw 0x0300 gives 3.
    return {raw == -1 ? -1 : (raw >> 8) & 0xFF, dir_.read("out.txt"), dir_.read("err.txt")};
  }

  ScratchDir dir_;
};

}  // namespace kr::test

// veltrix-cli update as a user runs it: the program itself, a package file, a simulated device
// kept in a flash image between runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kr_settings.h"
#include "loopback_server.h"
#include "make_zip.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "ui/version_check.h"

namespace {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class CliUpdate : public ::testing::Test {
 protected:
  std::string writePackage(const kr::test::SampleOptions& options, const char* name) {
    const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
    EXPECT_TRUE(built.ok()) << built.error;
    dir_.put(name, std::string(built.bytes.begin(), built.bytes.end()));
    return dir_.file(name).string();
  }

  CliResult update(const std::string& arguments, const std::string& environment = "") {
    const std::string cli = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    const std::string command = environment + " '" + cli + "' update " + arguments +
                                " --simulate --sim-report-us 0 --sim-flash '" + flash() + "' >'" +
                                dir_.file("out.txt").string() + "' 2>'" + dir_.file("err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : (raw >> 8) & 0xFF, dir_.read("out.txt"), dir_.read("err.txt")};
  }

  std::string flash() const { return dir_.file("flash.bin").string(); }

  // `info --json` of the simulated device.
  nlohmann::json info() {
    const std::string cli = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    const std::string command = "'" + cli + "' info --json --simulate --sim-flash '" + flash() + "' >'" +
                                dir_.file("info.txt").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return nlohmann::json::parse(dir_.read("info.txt"), nullptr, false);
  }

  static nlohmann::json region(const nlohmann::json& shown, const std::string& name) {
    for (const nlohmann::json& r : shown["regions"]) {
      if (r["name"] == name) return r;
    }
    return nlohmann::json();
  }

  kr::test::ScratchDir dir_;
};

TEST_F(CliUpdate, UpdatesABlankSimulatedDeviceAndKeepsItsFlash) {
  const std::string package = writePackage({}, "sample.dkr");
  CliResult first = update("--package '" + package + "'");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("更新成功！"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("正在更新 已更新 100.00%"), std::string::npos);
  ASSERT_EQ(std::filesystem::file_size(flash()), 8u << 20);
  const nlohmann::json full = info();
  ASSERT_FALSE(full.is_discarded());
  // The device now carries its record: a GPS-only run on it succeeds as well, and leaves the
  // radar-mute data, which it does not write, where it is.
  CliResult second = update("--package '" + package + "' --gps-only");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("write gps data"), std::string::npos);
  EXPECT_EQ(second.out.find("write voice data"), std::string::npos);
  EXPECT_EQ(second.out.find("write radar mute data"), std::string::npos);
  const nlohmann::json gpsOnly = info();
  ASSERT_FALSE(gpsOnly.is_discarded());
  EXPECT_NE(full["versions"]["radarMute"], "");
  EXPECT_EQ(gpsOnly["versions"], full["versions"]);
  EXPECT_NE(region(full, "radar-mute")["size"], 0);
  EXPECT_EQ(gpsOnly["regions"], full["regions"]);
}

// The run's trace lines come while the bar is drawn: each one stands on a line of its own, never
// after a half-drawn bar.
TEST_F(CliUpdate, TraceLinesOfTheRunNeverFollowAHalfDrawnBar) {
  const CliResult r = update("--package '" + writePackage({}, "sample.dkr") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  int traced = 0;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', start), r.out.size());
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    if (line.find("][INFO]: ") == std::string::npos) continue;
    ++traced;
    EXPECT_EQ(line.front(), '[') << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_GT(traced, 0);
  EXPECT_NE(r.out.find("\r["), std::string::npos) << "the bar was drawn";
}

TEST_F(CliUpdate, PlanVerdictIsPrintedWithItsCodeAndFailsTheCommand) {
  kr::test::SampleOptions options;
  options.boot = false;
  const CliResult r = update("--package '" + writePackage(options, "noboot.dkr") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("請選擇正確的更新文件！  64"), std::string::npos) << r.out;
}

TEST_F(CliUpdate, SelectionIsAnsweredFromTheOptionsOrNamesTheMissingOne) {
  kr::test::SampleOptions options;
  options.provincePacks = true;
  options.voiceSize = 8u << 20;  // never fits, whatever the provinces
  const std::string package = writePackage(options, "large.dkr");
  const CliResult asked = update("--package '" + package + "'");
  EXPECT_EQ(asked.status, 2);
  EXPECT_NE(asked.err.find("--provinces"), std::string::npos) << asked.err;
  EXPECT_EQ(asked.out.find("更新"), std::string::npos) << "a cancelled selection shows no outcome";

  // The voice alone runs past the flash's end, so there is no room for any province: the
  // capacity rule refuses the choice before anything is written (a room computed by wrapping
  // around would let it through to a failing write).
  const CliResult narrowed = update("--package '" + package + "' --provinces beijing,1");
  EXPECT_EQ(narrowed.status, 2);
  EXPECT_NE((narrowed.out + narrowed.err).find("選擇的數據已超過設備可保存大小。"), std::string::npos)
      << narrowed.out;
  EXPECT_EQ(narrowed.out.find("更新"), std::string::npos) << narrowed.out;

  const CliResult unknown = update("--package '" + package + "' --provinces atlantis");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("atlantis"), std::string::npos);
}

// The options answer the selections by the windows' rules: a refused choice prints the window's
// message, ends with status 2 and leaves the device as it was; an accepted one updates it.
TEST_F(CliUpdate, SelectionOptionsFollowTheWindowRules) {
  kr::test::SampleOptions provinces;
  provinces.provincePacks = true;
  provinces.records = 300000;  // more than a 2 MiB device holds
  kr::test::SampleOptions data;
  data.gps = false;
  data.voice = false;
  data.countryPacks = true;
  data.namedVoices = {{"Small", 2000}, {"Large", 3u << 20}};  // the large one is more than the device
  const std::string provincePackage = writePackage(provinces, "provinces.dkr");
  const std::string dataPackage = writePackage(data, "data.dkr");
  struct Case {
    const char* what;
    const std::string& package;
    std::string options;
    int status;
    std::string printed;
  };
  const Case cases[] = {
      {"every province", provincePackage,
       "--provinces " +
           [] {
             std::string all;
             for (int i = 0; i < 34; ++i) all += std::to_string(i) + ",";
             return all;
           }(),
       2, "選擇的數據已超過設備可保存大小。"},
      {"two provinces", provincePackage, "--provinces 北京,shanghai", 0, "更新成功！"},
      {"a country without its voice", dataPackage, "--countries Vietnam", 2, "請選擇聲音！"},
      {"a voice without a country", dataPackage, "--voice small", 2, "必須選擇至少一個數據！"},
      {"a voice too large", dataPackage, "--countries Vietnam --voice Large", 2,
       "選擇的數據已超過設備可保存大小。"},
      {"countries and a voice", dataPackage, "--countries Vietnam,thailand --voice small", 0, "更新成功！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A run that asks for the selection and gets none shows what connecting alone leaves.
    dir_.put("flash.bin", std::string(2u << 20, '\xFF'));
    ASSERT_EQ(update("--package '" + c.package + "'").status, 2);
    const std::string connected = dir_.read("flash.bin");
    const CliResult r = update("--package '" + c.package + "' " + c.options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_FALSE(dir_.read("flash.bin") == connected);
    } else {
      EXPECT_TRUE(dir_.read("flash.bin") == connected) << "nothing was written";
      EXPECT_EQ(r.out.find("更新成功"), std::string::npos);
    }
  }
  const CliResult unknown = update("--package '" + dataPackage + "' --countries Atlantis --voice small");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("Atlantis"), std::string::npos) << unknown.err;
}

TEST_F(CliUpdate, MissingPackageFileIsAWrongPackage) {
  const CliResult r = update("--package '" + dir_.file("none.dkr").string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("請選擇正確的更新文件！"), std::string::npos) << r.out;
}

TEST_F(CliUpdate, WithoutPackageTheAnnouncedOneIsDownloadedFromTheUpdateServer) {
  if (std::string(kr::settings::kClientUrlTable).find(std::string(kr::settings::kClientName) + "=") !=
      std::string::npos) {
    GTEST_SKIP() << "the client URL table names this client";
  }
  kr::test::TempDir served;
  const auto folder = served.path() / "cloud" / "Client" / kr::settings::kClientName;
  std::filesystem::create_directories(folder / "packages");
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok());
  kr::test::writeFile(served.path() / "sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  kr::test::writeFile(folder / "AutoUpdate.txt", "20240501\r\nhttp://" + host + "/sample.dkr\r\n");
  const std::string environment = std::string(kr::ui::kUpdateServerVariable) + "='" + host + "'";

  const CliResult r = update("", environment);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("更新成功！"), std::string::npos) << r.out;

  // No server: no version text, so no package is announced.
  const CliResult offline = update("", std::string(kr::ui::kUpdateServerVariable) + "='127.0.0.1:1'");
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.out.find("沒有找到升級文件！"), std::string::npos) << offline.out;
}

// A version text with a third line "sha256=HEX" makes the run check the downloaded package: the
// announced package updates the device, one with a flipped bit ends the run with the download
// failure message before anything is written.
TEST_F(CliUpdate, AnnouncedDigestIsCheckedBeforeThePackageIsUsed) {
  if (std::string(kr::settings::kClientUrlTable).find(std::string(kr::settings::kClientName) + "=") !=
      std::string::npos) {
    GTEST_SKIP() << "the client URL table names this client";
  }
  kr::test::TempDir served;
  const auto folder = served.path() / "cloud" / "Client" / kr::settings::kClientName;
  std::filesystem::create_directories(folder);
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok());
  std::string bytes(built.bytes.begin(), built.bytes.end());
  kr::test::writeFile(served.path() / "sample.dkr", bytes);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  kr::test::writeFile(served.path() / "flipped.dkr", bytes);
  ASSERT_EQ(std::system(("sha256sum '" + (served.path() / "sample.dkr").string() + "' >'" +
                         dir_.file("sum.txt").string() + "'")
                            .c_str()),
            0);
  const std::string digest = dir_.read("sum.txt").substr(0, 64);
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string environment = std::string(kr::ui::kUpdateServerVariable) + "='" + host + "'";
  struct Case {
    const char* package;
    int status;
    const char* message;
  };
  const Case cases[] = {{"sample.dkr", 0, "更新成功！"},
                        {"flipped.dkr", 1, "下載出錯，請使用本地文件更新！"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    std::filesystem::remove(flash());
    kr::test::writeFile(folder / "AutoUpdate.txt",
                        "20240501\r\nhttp://" + host + "/" + c.package + "\r\nsha256=" + digest + "\r\n");
    const CliResult r = update("", environment);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("write gps data") != std::string::npos, c.status == 0) << r.out;
  }
}

// Whatever becomes of a run, it leaves nothing in the temporary folder: not the downloaded package,
// not the package taken out of an archive, and, without a runtime folder, not the folder that the
// process made for itself in the shared temporary folder.
TEST_F(CliUpdate, RunsWithDownloadsLeaveNothingInTheTemporaryFolder) {
  if (std::string(kr::settings::kClientUrlTable).find(std::string(kr::settings::kClientName) + "=") !=
      std::string::npos) {
    GTEST_SKIP() << "the client URL table names this client";
  }
  kr::test::TempDir served;
  const auto folder = served.path() / "cloud" / "Client" / kr::settings::kClientName;
  std::filesystem::create_directories(folder);
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok());
  kr::test::writeFile(served.path() / "sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  kr::test::makeZip(served.path() / "sample.zip",
                    {{"sample.dkr", kr::test::readFile(served.path() / "sample.dkr")}}, dir_.path());
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* package;
    int status;
  };
  const Case cases[] = {{"sample.dkr", 0}, {"sample.zip", 0}, {"missing.dkr", 1}};
  for (const bool runtimeFolder : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.package) +
                   (runtimeFolder ? " in the runtime folder" : " in the shared folder"));
      std::filesystem::remove(flash());
      kr::test::ScratchDir temp;
      kr::test::writeFile(folder / "AutoUpdate.txt", "20240501\r\nhttp://" + host + "/" + c.package + "\r\n");
      const std::string environment =
          std::string(kr::ui::kUpdateServerVariable) + "='" + host + "' " +
          (runtimeFolder ? "XDG_RUNTIME_DIR='" + temp.path().string() + "'"
                         : "TMPDIR='" + temp.path().string() + "' XDG_RUNTIME_DIR=");
      const CliResult r = update("", environment);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      const auto left = runtimeFolder ? temp.path() / "veltrix" : temp.path();
      std::vector<std::string> names;
      if (std::filesystem::exists(left)) {
        for (const auto& entry : std::filesystem::directory_iterator(left))
          names.push_back(entry.path().filename());
      }
      EXPECT_EQ(names, std::vector<std::string>{});
    }
  }
}

// A download that lasts a few seconds shows the window's download caption, with speed and
// remaining time, beside the bar before the update starts.
TEST_F(CliUpdate, ASlowDownloadShowsItsProgressSpeedAndRemainingTime) {
  if (std::string(kr::settings::kClientUrlTable).find(std::string(kr::settings::kClientName) + "=") !=
      std::string::npos) {
    GTEST_SKIP() << "the client URL table names this client";
  }
  kr::test::TempDir served;
  const auto folder = served.path() / "cloud" / "Client" / kr::settings::kClientName;
  std::filesystem::create_directories(folder);
  kr::test::SampleOptions options;
  options.voiceSize = 0x60000;  // about 2.5 s at the slow server's pace
  const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
  ASSERT_TRUE(built.ok());
  kr::test::writeFile(served.path() / "sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kSlow, served.path());
  ASSERT_TRUE(server.listening());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  kr::test::writeFile(folder / "AutoUpdate.txt", "20240501\r\nhttp://" + host + "/sample.dkr\r\n");

  const CliResult r = update("", std::string(kr::ui::kUpdateServerVariable) + "='" + host + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("下載進度："), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Kb/s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("剩餘時間"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("更新成功！"), std::string::npos) << r.out;
}

}  // namespace

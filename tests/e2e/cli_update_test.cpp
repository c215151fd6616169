// veltrix-cli update as a user runs it: the program itself, a package file, a simulated device
// kept in a flash image between runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "kr_settings.h"
#include "loopback_server.h"
#include "make_zip.h"
#include "package/trailer.h"
#include "platform/codepage.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "ui/update_run.h"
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
    return run(arguments, environment, " 2>'" + dir_.file("err.txt").string() + "'");
  }
  // Standard output and standard error in one file, in the order a terminal shows them (`out`).
  CliResult updateAsOnATerminal(const std::string& arguments) { return run(arguments, "", " 2>&1"); }

  CliResult run(const std::string& arguments, const std::string& environment, const std::string& errors) {
    const std::string cli = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    dir_.put("err.txt", "");
    const std::string command = environment + " '" + cli + "' update " + arguments +
                                " --simulate --sim-report-us 0 --sim-flash '" + flash() + "' >'" +
                                dir_.file("out.txt").string() + "'" + errors;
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
  CliResult second = update("--package '" + package + "' --gps-only --verbose");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("write gps data"), std::string::npos);
  EXPECT_EQ(second.err.find("write voice data"), std::string::npos);
  EXPECT_EQ(second.err.find("write radar mute data"), std::string::npos);
  const nlohmann::json gpsOnly = info();
  ASSERT_FALSE(gpsOnly.is_discarded());
  EXPECT_NE(full["versions"]["radarMute"], "");
  EXPECT_EQ(gpsOnly["versions"], full["versions"]);
  EXPECT_NE(region(full, "radar-mute")["size"], 0);
  EXPECT_EQ(gpsOnly["regions"], full["regions"]);
}

// The run's trace lines (--verbose) come on standard error while the bar is drawn on standard
// output: on a terminal each one stands on a line of its own, never after a half-drawn bar.
TEST_F(CliUpdate, TraceLinesOfTheRunNeverFollowAHalfDrawnBar) {
  const CliResult r = updateAsOnATerminal("--package '" + writePackage({}, "sample.dkr") + "' --verbose");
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

// Every refusal of a package gets the window's box text on standard output; after it, one line
// on standard error says which refusal it was and why. Nothing is written.
TEST_F(CliUpdate, RefusedPackageSaysAfterTheBoxWhichRefusalItWas) {
  ASSERT_EQ(update("--package '" + writePackage({}, "sample.dkr") + "'").status, 0);
  auto other = kr::test::samplePackage({});
  other.clientId.fill(0);
  std::memcpy(other.clientId.data(), "Otherco", 7);
  const auto otherBuilt = kr::package::buildPackage(other);
  ASSERT_TRUE(otherBuilt.ok()) << otherBuilt.error;
  dir_.put("other.dkr", std::string(otherBuilt.bytes.begin(), otherBuilt.bytes.end()));
  kr::test::SampleOptions diskEntry;  // its one program entry is a JieLi disk device's
  diskEntry.model = "CBA1";
  diskEntry.layoutKind = 4;
  dir_.put("not-a-package.dkr", "no package here");
  // The sample package with its radar-mute section pointed past the end of the file.
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  std::vector<std::uint8_t> bytes = built.bytes;
  auto decoded = kr::package::decodeTrailer(
      std::span<const std::uint8_t>(bytes.data() + bytes.size() - KR_TRAILER_SIZE, KR_TRAILER_SIZE));
  ASSERT_TRUE(decoded.has_value());
  decoded->trailer.sections[static_cast<std::size_t>(PackageSection::radarMute)].offset =
      static_cast<std::uint32_t>(bytes.size()) + 16;
  const std::vector<std::uint8_t> trailer = kr::package::encodeTrailer(decoded->trailer, decoded->form);
  std::copy(trailer.begin(), trailer.end(), bytes.end() - KR_TRAILER_SIZE);
  dir_.put("dropped.dkr", std::string(bytes.begin(), bytes.end()));
  struct Case {
    const char* what;
    std::string package;
    const char* why;
  };
  const Case cases[] = {
      {"another client's", dir_.file("other.dkr").string(),
       "another client's: its client block names \"Otherco\""},
      {"no program entry for the model", writePackage(diskEntry, "disk.dkr"),
       "no program entry for this device's model \"V701\""},
      {"not a package", dir_.file("not-a-package.dkr").string(), "not an update package"},
      {"a dropped section", dir_.file("dropped.dkr").string(), "section radarMute was dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = dir_.read("flash.bin");
    const CliResult r = updateAsOnATerminal("--package '" + c.package + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::size_t box = r.out.find(kr::platform::utf16ToUtf8(kr::ui::kWrongPackageMessage));
    const std::size_t why = r.out.find(std::string("\nupdate: ") + "the ");
    ASSERT_NE(box, std::string::npos) << r.out;
    ASSERT_NE(why, std::string::npos) << r.out;
    EXPECT_LT(box, why) << "the line comes after the box's text";
    EXPECT_NE(r.out.find(c.why, why), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nupdate: ", why + 1), std::string::npos) << "one line: " << r.out;
    EXPECT_TRUE(dir_.read("flash.bin") == before) << "nothing was written";
  }
  // The box's text alone is what standard output carries.
  const CliResult split = update("--package '" + dir_.file("other.dkr").string() + "'");
  EXPECT_EQ(split.out, kr::platform::utf16ToUtf8(kr::ui::kWrongPackageMessage) + "\n");
  EXPECT_NE(split.err.find("another client's"), std::string::npos) << split.err;
}

// A --voice, --countries or --provinces name that matches nothing is a mistake in the command
// line, refused before anything is written, also when the plan asks no selection at all (the
// sample package fits as it is) and the name would be left unused.
TEST_F(CliUpdate, NamesThatMatchNothingAreRefusedEvenWhenNoSelectionIsAsked) {
  const std::string plain = writePackage({}, "plain.dkr");
  kr::test::SampleOptions withCountries;
  withCountries.countryPacks = true;
  const std::string countries = writePackage(withCountries, "countries.dkr");
  ASSERT_EQ(update("--package '" + plain + "'").status, 0);
  struct Case {
    const char* what;
    const std::string& package;
    std::string options;
    int status;
    const char* named;  // on standard error
  };
  const Case cases[] = {
      {"a voice the package has none of", plain, "--voice Klingon", 2, "Klingon"},
      {"a country in a package without countries", plain, "--countries Vietnam", 2, "Vietnam"},
      {"a country the package does not hold", countries, "--countries Vietnam,Atlantis", 2, "Atlantis"},
      {"a province the table does not hold", plain, "--provinces beijing,Atlantis", 2, "Atlantis"},
      {"a country the package holds", countries, "--countries vietnam", 0, ""},
      {"a province the table holds", plain, "--provinces beijing", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = dir_.read("flash.bin");
    const CliResult r = update("--package '" + c.package + "' " + c.options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_TRUE(dir_.read("flash.bin") == before) << "nothing was written";
      EXPECT_EQ(r.out.find("更新"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("更新成功！"), std::string::npos) << r.out;
    }
  }
}

// Countries given beside the provinces reach the plan by the packs they name, whichever of the
// pack's names was given and in whatever encoding the package keeps it: the first name "越南" is
// code page 936 text in the package, given here in UTF-8.
TEST_F(CliUpdate, CountriesBesideTheProvincesGoWithTheirData) {
  kr::test::SampleOptions mixed;
  mixed.provincePacks = true;
  mixed.countryPacks = true;
  mixed.records = 300000;  // more than a 2 MiB device holds
  const std::string package = writePackage(mixed, "mixed.dkr");
  std::uint64_t gpsSize[2] = {0, 0};
  const std::string options[2] = {"--provinces beijing", "--provinces beijing --countries 越南"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(options[i]);
    dir_.put("flash.bin", std::string(2u << 20, '\xFF'));
    const CliResult r = update("--package '" + package + "' " + options[i]);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    gpsSize[i] = region(info(), "gps")["size"].get<std::uint64_t>();
  }
  EXPECT_GT(gpsSize[1], gpsSize[0]) << "Vietnam's records came along";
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
    const CliResult r = update("--verbose", environment);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("write gps data") != std::string::npos, c.status == 0) << r.err;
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

// veltrix-cli.exe updating an AIT SD card under Windows: the card a folder with "info.bin", the
// tool package "PackTool.zip" served over loopback HTTP from the program entry's URL, the
// stand-in DownloadTool started by the tool with the system's process call, its window found,
// hidden, typed into and clicked with the system's window calls, and the card written by it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "file_tree.h"
#include "foundation/digest.h"
#include "kr_settings.h"
#include "loopback_server.h"
#include "package_fixture.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

kr::sim::AitInfo cardInfo() {
  kr::sim::AitInfo info;
  info.modelCode = "RDUK";
  info.modelVariant = 2;
  info.gpsDate = 20240517;
  info.gpsSize = 0x10000;
  info.voiceDate = 20230901;
  info.clientName = kr::settings::kClientName;
  return info;
}

std::string digestOf(const fs::path& file) {
  const auto digest = KR_Sha256_ofFile(file.u16string().c_str());
  return digest ? KR_Sha256_hex(*digest) : std::string();
}

class WindowsCliAit : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kr::sim::writeAitCard(card(), cardInfo()));
    fs::create_directories(temporary());
    makeToolPackage();
    server_ = std::make_unique<kr::test::LoopbackServer>(kr::test::LoopbackServer::Mode::kStatic, served());
    ASSERT_TRUE(server_->listening());
    kr::test::SampleOptions options;
    options.model = "RGGP";
    options.layoutKind = 3;
    options.boot = false;
    const std::string url = server_->url("PackTool.zip");
    options.editEntry = [url](ProgramEntry& e) {
      std::snprintf(e.toolPackageUrl, sizeof e.toolPackageUrl, "%s", url.c_str());
    };
    content_ = kr::test::samplePackage(options);
    const Bytes bytes = kr::test::buildOrFail(content_);
    package_ = dir_.put("ait.dkr", std::string(bytes.begin(), bytes.end()));
    opened_ = kr::test::openBytes(bytes);
    ASSERT_NE(opened_, nullptr);
  }

  // "PackTool.zip" as the maker's server has it: one top folder with the program, its settings
  // and the data folder; the Linux side zips it.
  void makeToolPackage() {
    const fs::path tool = served() / "PackTool" / "AITTool";
    fs::create_directories(tool / "CodeRes");
    fs::copy_file(kr::sim::standInDownloadTool(), tool / "DownloadTool.exe");
    kr::test::writeTree(tool / "DiskInfo.ini", "[Part_0]\nSize=0x100000\n");
    kr::test::writeTree(tool / "CodeRes" / "Base.bin", "firmware base");
    digest_ = digestOf(tool / "DownloadTool.exe");
    ASSERT_TRUE(kr::test::zipFolder(served() / "PackTool"));
    ASSERT_TRUE(fs::exists(served() / "PackTool.zip"));
  }

  kr::test::CliRun update(std::vector<std::u16string> extra) {
    std::vector<std::u16string> arguments = {u"update", u"--disk", card().u16string(), u"--package",
                                             package_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return kr::test::runWindowsCli(arguments, temporary());
  }

  fs::path card() const { return dir_.file("card"); }
  fs::path served() const { return dir_.file("served"); }
  fs::path temporary() const { return dir_.file("temp"); }

  kr::test::ScratchDir dir_;
  std::unique_ptr<kr::test::LoopbackServer> server_;
  kr::package::PackageContent content_;
  std::u16string package_;
  kr::package::PackagePtr opened_;
  std::string digest_;
};

TEST_F(WindowsCliAit, TheTrustedStandInWritesTheCardThroughItsWindow) {
  const kr::test::CliRun run = update({u"--trust-program", kr::platform::utf8ToUtf16(digest_)});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("更新成功！"), std::string::npos) << run.output;
  const auto files = kr::sim::readStandInOutput(card() / "SD_UpdateDV.bin");
  ASSERT_TRUE(files.has_value()) << "the stand-in wrote the card";
  EXPECT_EQ(files->at("Base.bin"), Bytes({'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', ' ', 'b', 'a', 's', 'e'}));
  const auto section = [&](PackageSection s) { return content_.blobs.at(s).bytes; };
  EXPECT_EQ(files->at("Photo.dat"), section(PackageSection::displayData1)) << "display data arrive plain";
  EXPECT_EQ(files->at("Voice.dat"), section(PackageSection::voiceImage));
  const auto table = kr::test::bytesOf(opened_->resourceTable);
  EXPECT_EQ(files->at("RadarUpdate.dat"), Bytes(table.begin(), table.end()));
  EXPECT_FALSE(files->at("ComPort.dat").empty());
  EXPECT_FALSE(fs::exists(temporary() / "veltrix" / "AITTool")) << "the tool folder goes at exit";
}

TEST_F(WindowsCliAit, AnUntrustedStandInIsRefusedWith512AndItsDigestNamed) {
  const kr::test::CliRun run = update({});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("請選擇正確的更新文件！  512"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(digest_), std::string::npos) << "the message names the program's digest";
  EXPECT_FALSE(fs::exists(card() / "SD_UpdateDV.bin"));
}

}  // namespace

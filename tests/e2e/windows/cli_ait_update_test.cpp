// veltrix-cli update on an AIT SD card as a user runs it: the tool package "PackTool.zip" (the
// stand-in DownloadTool, "DiskInfo.ini", "CodeRes") served over loopback HTTP from the program
// entry's URL, and the stand-in run under the Windows runner only with the trust rule satisfied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli_ait_fixture.h"
#include "loopback_server.h"
#include "package_fixture.h"
#include "sample_package.h"
#include "tool_window_turn.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kr::test::CliAit;
using kr::test::CliResult;

// The whole way: the plan asks for the tool, the tool package comes from the entry's URL, the
// stand-in DownloadTool starts only with its digest given, takes the data files and writes the
// card; the tool folder is gone when the command ends.
class CliAitUpdate : public CliAit {
 protected:
  void SetUp() override {
    CliAit::SetUp();
    served_ = dir_.file("served");
    fs::create_directories(served_);
    makeToolPackage();
    server_ = std::make_unique<kr::test::LoopbackServer>(kr::test::LoopbackServer::Mode::kStatic, served_);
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
  // and the data folder.
  void makeToolPackage() {
    const fs::path tool = dir_.file("bundle") / "AITTool";
    fs::create_directories(tool / "CodeRes");
    fs::copy_file(kr::sim::standInDownloadTool(), tool / "DownloadTool.exe");
    kr::test::writeFile(tool / "DiskInfo.ini", "[Part_0]\nSize=0x100000\n");
    kr::test::writeFile(tool / "CodeRes" / "Base.bin", "firmware base");
    digest_ = kr::test::digestOf(tool / "DownloadTool.exe");
    const std::string zip = "cd '" + dir_.file("bundle").string() + "' && zip -qr '" +
                            (served_ / "PackTool.zip").string() + "' AITTool";
    ASSERT_EQ(std::system(zip.c_str()), 0);
  }

  std::string update(const std::string& extra) {
    return "update --disk '" + card().string() + "' --package '" + fs::path(package_).string() + "' " + extra;
  }

  kr::test::ToolWindowTurn turn_;
  fs::path served_;
  std::unique_ptr<kr::test::LoopbackServer> server_;
  kr::package::PackageContent content_;
  std::u16string package_;
  kr::package::PackagePtr opened_;
  std::string digest_;
};

TEST_F(CliAitUpdate, TrustedStandInWritesTheCard) {
  const CliResult r = cli(update("--trust-program " + digest_));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("更新成功！"), std::string::npos) << r.out;
  const auto files = kr::sim::readStandInOutput(card() / "SD_UpdateDV.bin");
  ASSERT_TRUE(files.has_value()) << "the stand-in wrote the card";
  EXPECT_EQ(files->at("Base.bin"), Bytes({'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', ' ', 'b', 'a', 's', 'e'}));
  const auto section = [&](PackageSection s) { return content_.blobs.at(s).bytes; };
  EXPECT_EQ(files->at("Photo.dat"), section(PackageSection::displayData1)) << "display data arrive plain";
  EXPECT_EQ(files->at("Voice.dat"), section(PackageSection::voiceImage));
  const auto table = kr::test::bytesOf(opened_->resourceTable);
  EXPECT_EQ(files->at("RadarUpdate.dat"), Bytes(table.begin(), table.end()));
  EXPECT_FALSE(files->at("ComPort.dat").empty());
  EXPECT_FALSE(fs::exists(privateFolder() / "AITTool")) << "the tool folder goes at exit";
}

TEST_F(CliAitUpdate, UntrustedStandInIsRefusedWith512AndTheReason) {
  const CliResult r = cli(update(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("請選擇正確的更新文件！  512"), std::string::npos) << r.out;
  EXPECT_NE((r.out + r.err).find(digest_), std::string::npos) << "the message names the program's digest";
  // Told once, after the box, with both ways to allow the program.
  const std::string told = r.out + "\n" + r.err;
  const std::size_t first = told.find("SHA-256 " + digest_);
  EXPECT_NE(first, std::string::npos) << told;
  EXPECT_EQ(first, told.rfind("SHA-256 " + digest_)) << told;
  EXPECT_NE(r.err.find("--trust-program " + digest_), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("veltrix-cli trust add " + digest_), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(card() / "SD_UpdateDV.bin"));
  const CliResult other = cli(update("--trust-program " + std::string(64, 'a')));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("請選擇正確的更新文件！  512"), std::string::npos) << other.out;
}

}  // namespace

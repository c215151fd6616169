// veltrix-cli.exe updating a BR25 device under Windows: a file device given as a folder, the
// package's program image a container with the stand-in flasher, which the tool starts with the
// system's process call and the family's exact command line from its working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "disk/jieli/runs.h"
#include "file_tree.h"
#include "foundation/digest.h"
#include "jieli_container.h"
#include "package/authoring/builder.h"
#include "sample_package.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes standIn() {
  const std::string bytes = kr::test::readWhole(KR_ISD_STANDIN);
  return Bytes(bytes.begin(), bytes.end());
}

// The files of a BR25 file device in a folder standing as the disk.
void makeFileDevice(const fs::path& root) {
  kr::test::writeTree(root / "set.dat", std::string(4096, '\0'));
  kr::test::writeTree(root / "upbuf.dat", std::string(5, '\xFF'));
  for (const char* name : {"oled.dat", "voice.dat", "radar.dat", "data.dat"})
    kr::test::writeTree(root / name, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
}

class WindowsCliBr25 : public testing::Test {
 protected:
  void SetUp() override {
    kr::test::SampleOptions options;
    options.model = "CBXY";
    options.layoutKind = 4;
    kr::package::PackageContent content = kr::test::samplePackage(options);
    std::vector<kr::test::ContainerFile> files = kr::test::br25Files();
    files.push_back({"isd_download.exe", standIn()});
    content.programTable->entries.front().image = kr::test::containerOf(files);
    const auto built = kr::package::buildPackage(content);
    ASSERT_TRUE(built.ok()) << built.error;
    package_ = dir_.put("br25.dkr", std::string(built.bytes.begin(), built.bytes.end()));
    makeFileDevice(root());
    fs::create_directories(temporary());
    kr::test::writeTree(dir_.file("scenario.txt"), "record=" + dir_.file("starts.txt").string() + "\n");
    kr::platform::setEnvironmentValue("VELTRIX_ISD_SCENARIO", dir_.wide("scenario.txt"));
  }

  kr::test::CliRun update(std::vector<std::u16string> extra) {
    std::vector<std::u16string> arguments = {u"update",          u"--package", package_,   u"--disk",
                                             root().u16string(), u"--vendor",  u"BR25XY37"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return kr::test::runWindowsCli(arguments, temporary());
  }

  fs::path root() const { return dir_.file("disk"); }
  fs::path temporary() const { return dir_.file("temp"); }

  kr::test::ScratchDir dir_;
  std::u16string package_;
};

TEST_F(WindowsCliBr25, TheTrustedStandInRunsWithTheExactCommandLineAndTheDeviceGetsItsFiles) {
  const std::string digest = KR_Sha256_hex(KR_Sha256_ofBytes(standIn()));
  const kr::test::CliRun run = update({u"--trust-program", kr::platform::utf8ToUtf16(digest)});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("更新成功！"), std::string::npos) << run.output;
  std::string expected;
  for (const char16_t* p = KR_JL_BR25_COMMAND; *p != 0; ++p) expected.push_back(static_cast<char>(*p));
  EXPECT_EQ(kr::test::readWhole(dir_.file("starts.txt")), expected + "\n")
      << "one start, its command line exactly the family's";
  const fs::path work = temporary() / "veltrix" / "GpsUpdateEx";
  EXPECT_TRUE(fs::exists(work / "isd_download.exe")) << "the container was unpacked in the working folder";
  EXPECT_NE(kr::test::readWhole(work / "download_info.txt").find("\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF."),
            std::string::npos)
      << "the program's output is kept, its success line in GBK";
  EXPECT_TRUE(fs::exists(root() / "upbuf.dat"));
  EXPECT_TRUE(fs::exists(root() / "set.dat"));
}

TEST_F(WindowsCliBr25, AnUntrustedStandInNeverStarts) {
  const kr::test::CliRun run = update({});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("更新失敗！  1"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir_.file("starts.txt")));
}

}  // namespace

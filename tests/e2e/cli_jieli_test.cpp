// veltrix-cli updating simulated BR25 and AC690X devices, whose program only the chip maker's
// flashing program can write: the package's program image is a container with the stand-in
// flasher, which runs under the Windows runner only when the command line trusts its digest, and
// leaves the new program in the device's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

struct Family {
  const char* name;
  const char* vendor;
  const char* model;
  std::uint32_t layoutKind;
  std::vector<kr::test::ContainerFile> (*files)();
  const char* program;  // the file that the device keeps from address 0
};

// How many lines of `text` hold `needle`.
int linesNaming(const std::string& text, const std::string& needle) {
  int lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start).find(needle) != std::string::npos) ++lines;
    start = end + 1;
  }
  return lines;
}

void PrintTo(const Family& family, std::ostream* out) {
  *out << family.name;
}

const Family kFamilies[] = {
    {"BR25", "BR25XY37", "CBXY", 4, kr::test::br25Files, "app.bin"},
    {"AC690X", "JL  DEVI", "AC69", 2, kr::test::ac690xFiles, "sdk.app"},
};

class CliJieli : public ::testing::TestWithParam<Family> {
 protected:
  CliResult cli(const std::string& arguments, const std::string& environment = "") {
    const std::string program = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    // A failed run would show its output in the desktop's viewer: none here.
    const std::string command = environment + "VELTRIX_TEXT_VIEWER=/bin/true '" + program + "' " + arguments +
                                " >'" + dir_.file("out.txt").string() + "' 2>'" +
                                dir_.file("err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : (raw >> 8) & 0xFF, dir_.read("out.txt"), dir_.read("err.txt")};
  }

  static Bytes standIn() {
    const std::string bytes = kr::test::readWhole(KR_ISD_STANDIN);
    return Bytes(bytes.begin(), bytes.end());
  }

  // A package whose one entry is the family's, its program image the flasher's container.
  std::string writePackage(const Family& family) {
    kr::test::SampleOptions options;
    options.model = family.model;
    options.layoutKind = family.layoutKind;
    kr::package::PackageContent content = kr::test::samplePackage(options);
    std::vector<kr::test::ContainerFile> files = family.files();
    files.push_back({"isd_download.exe", standIn()});
    content.programTable->entries.front().image = kr::test::containerOf(files);
    const auto built = kr::package::buildPackage(content);
    EXPECT_TRUE(built.ok()) << built.error;
    dir_.put("jieli.dkr", std::string(built.bytes.begin(), built.bytes.end()));
    return dir_.file("jieli.dkr").string();
  }

  Bytes flashStart(const char* flash, std::size_t length) const {
    const std::string image = kr::test::readWhole(dir_.file(flash));
    return image.size() < length ? Bytes()
                                 : Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
  }

  kr::test::ScratchDir dir_;
};

TEST_P(CliJieli, DeviceIsFlashedThroughTheStandInOnlyWhenItsDigestIsTrusted) {
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: the simulated disk cannot be served";
  const Family& family = GetParam();
  const std::string package = writePackage(family);
  // Each run on a device fresh from the factory: a failed run has already written its new record.
  auto device = [&](const char* flash) {
    return "--simulate-disk '" + std::string(family.vendor) + "' --sim-report-us 0 --sim-flash '" +
           dir_.file(flash).string() + "'";
  };
  Bytes program;
  for (const auto& file : family.files()) {
    if (file.name == family.program) program = file.bytes;
  }
  ASSERT_FALSE(program.empty());

  const CliResult refused = cli("update --package '" + package + "' " + device("refused.bin"));
  EXPECT_NE(refused.status, 0) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("更新失敗！  1"), std::string::npos) << refused.out << refused.err;
  EXPECT_NE(flashStart("refused.bin", program.size()), program) << "no program without trust";
  // The bar of a failed run stops short of its end, and the refusal is told once, after the
  // outcome, with both ways to allow the program.
  EXPECT_EQ(refused.out.find("100.00%"), std::string::npos) << refused.out;
  const std::string digest = KR_Sha256_hex(KR_Sha256_ofBytes(standIn()));
  EXPECT_EQ(linesNaming(refused.out + "\n" + refused.err, digest), 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("--trust-program " + digest), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("veltrix-cli trust add " + digest), std::string::npos) << refused.err;

  const CliResult trusted =
      cli("update --package '" + package + "' " + device("trusted.bin") + " --trust-program " + digest);
  EXPECT_EQ(trusted.status, 0) << trusted.out << trusted.err;
  EXPECT_NE(trusted.out.find("更新成功！"), std::string::npos) << trusted.out << trusted.err;
  EXPECT_EQ(flashStart("trusted.bin", program.size()), program) << "the new program is on the device";
}

// The files of a BR25 file device in a folder standing as the disk.
void makeFileDevice(const fs::path& root) {
  kr::test::writeTree(root / "set.dat", std::string(4096, '\0'));
  kr::test::writeTree(root / "upbuf.dat", std::string(5, '\xFF'));
  for (const char* name : {"oled.dat", "voice.dat", "radar.dat", "data.dat"})
    kr::test::writeTree(root / name, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
}

TEST_F(CliJieli, AGivenBr25DiskIsFlashedThroughTheStandInWithItsExactCommandLine) {
  const Family& family = kFamilies[0];
  const std::string package = writePackage(family);
  const fs::path root = dir_.file("disk");
  makeFileDevice(root);
  kr::test::writeTree(dir_.file("scenario.txt"), "record=" + dir_.file("starts.txt").string() + "\n");
  const std::string digest = KR_Sha256_hex(KR_Sha256_ofBytes(standIn()));
  const CliResult updated = cli("update --package '" + package + "' --disk '" + root.string() +
                                    "' --vendor BR25XY37 --trust-program " + digest,
                                "VELTRIX_ISD_SCENARIO='" + dir_.file("scenario.txt").string() + "' ");
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_NE(updated.out.find("更新成功！"), std::string::npos) << updated.out << updated.err;
  std::string expected;
  for (const char16_t* p = KR_JL_BR25_COMMAND; *p != 0; ++p) expected.push_back(static_cast<char>(*p));
  EXPECT_EQ(kr::test::readWhole(dir_.file("starts.txt")), expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(Families, CliJieli, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

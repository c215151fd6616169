// File names on the command line of veltrix-cli.exe: Windows hands a program its command line in
// UTF-16, and names outside the ANSI code page, or in it (Chinese under code page 936), reach the
// files they name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_run.h"
#include "package/authoring/builder.h"
#include "sample_package.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Chinese (in the pass's code page 936), Vietnamese (in no Chinese system's ANSI code page), and a
// plain name for comparison.
TEST(WindowsCliNames, ThePackageAndTheFlashImageAreTheFilesNamed) {
  kr::test::ScratchDir dir;
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  for (const std::string name : {"样本 数据", "Cập nhật", "plain name"}) {
    SCOPED_TRACE(name);
    const std::u16string package =
        dir.put(name + ".dkr", std::string(built.bytes.begin(), built.bytes.end()));
    const kr::test::CliRun run = kr::test::runWindowsCli(
        {u"update", u"--package", package, u"--simulate", u"--sim-flash", dir.wide(name + ".bin")},
        dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("更新成功！"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(dir.file(name + ".bin"))) << "the flash image is saved under the name given";
  }
}

}  // namespace

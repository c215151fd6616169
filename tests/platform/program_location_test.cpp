// What the running program is called and where it lives: the window's title is built from the
// name, the files installed beside the programs are found through the folder.
#include "platform/program_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace {

struct BaseNameCase {
  const char* label;
  std::u16string path;
  std::u16string baseName;
};

class ProgramBaseName : public testing::TestWithParam<BaseNameCase> {};

TEST_P(ProgramBaseName, IsTheFileNameCutBeforeItsLastDot) {
  EXPECT_EQ(kr::platform::programBaseName(GetParam().path), GetParam().baseName);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramBaseName,
    testing::Values(BaseNameCase{"linux_program", u"/usr/bin/veltrix", u"veltrix"},
                    BaseNameCase{"windows_program", u"C:\\Program Files\\Veltrix\\Veltrix.exe", u"Veltrix"},
                    BaseNameCase{"mixed_separators", u"C:/tools\\bin/Veltrix.exe", u"Veltrix"},
                    BaseNameCase{"dot_in_a_folder_only", u"/opt/veltrix-3.0/bin/veltrix", u"veltrix"},
                    BaseNameCase{"two_dots", u"/tmp/veltrix.old.exe", u"veltrix.old"},
                    BaseNameCase{"no_folder", u"veltrix", u"veltrix"},
                    BaseNameCase{"name_starting_with_a_dot", u"/home/u/.veltrix", u""},
                    BaseNameCase{"empty", u"", u""}),
    [](const testing::TestParamInfo<BaseNameCase>& shown) { return std::string(shown.param.label); });

TEST(RunningProgram, IsThisTestProgramInTheFolderItWasBuiltIn) {
  const auto name = kr::platform::runningProgramBaseName();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, std::u16string(std::begin(KR_TEST_PROGRAM_NAME), std::end(KR_TEST_PROGRAM_NAME) - 1));
  const auto folder = kr::platform::runningProgramFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u16string(*folder)) / KR_TEST_PROGRAM_NAME));
}

}  // namespace

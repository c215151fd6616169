// veltrix-cli trust keeps the user's list of trusted programs, and update takes the digests it is
// given for one run; anything that is not a digest is refused before anything happens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

// As in the other command-line tests, status is -1 when the shell could not be run, otherwise the
// exit code.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class CliTrust : public ::testing::Test {
 protected:
  // Both list locations are pointed into the scratch folder, so a test neither reads nor changes
  // the lists of the person running it. The arguments reach the shell unquoted, which the name
  // cases use to have printf produce control bytes. Input from /dev/null ends any read at once.
  CliResult cli(const std::string& arguments) {
    const std::string command = "XDG_CONFIG_HOME='" + dir_.file("config").string() +
                                "' VELTRIX_TRUSTED_PROGRAMS='" + dir_.file("installed.txt").string() +
                                "' timeout 60 '" + std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli' " +
                                arguments + " >'" + dir_.file("out.txt").string() + "' 2>'" +
                                dir_.file("err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }
  // Reads the file itself, to check what was stored apart from what trust list prints.
  std::string userList() const { return dir_.read("config/veltrix/trusted-programs.txt"); }

  kr::test::ScratchDir dir_;
};

const std::string kOne = std::string(64, 'a');
// 64 hex digits in mixed case, to show that upper case is accepted and lowered.
const std::string kTwo = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

TEST_F(CliTrust, AddListAndRemoveKeepTheUsersList) {
  // The installed list has one proper entry and one line without a digest; the listing shows the
  // first and skips the second.
  dir_.put("installed.txt", std::string(64, 'e') + " shipped flasher\nnot a line of the list\n");
  EXPECT_EQ(cli("trust add " + kOne + " --name 'isd_download.exe 3.1'").status, 0);
  EXPECT_EQ(cli("trust add " + kTwo).status, 0);
  const CliResult listed = cli("trust list");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(std::string(64, 'e') + " shipped flasher"), std::string::npos);
  EXPECT_NE(listed.out.find(kOne + " isd_download.exe 3.1"), std::string::npos);
  // Digests are kept in lower case.
  EXPECT_NE(listed.out.find("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
            std::string::npos);
  EXPECT_EQ(listed.out.find("not a line"), std::string::npos);
  EXPECT_EQ(cli("trust remove " + kOne).status, 0);
  // Removing one entry must leave the other, so both are looked up in the stored file.
  EXPECT_EQ(userList().find(kOne), std::string::npos);
  EXPECT_NE(userList().find("0123456789abcdef"), std::string::npos);
  // Removing a digest that is already gone is reported with status 1, not passed over as done.
  const CliResult again = cli("trust remove " + kOne);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not on the user's list"), std::string::npos);
}

// A name is a note for people: whether typed with add or found in a list file, it is kept and
// shown without the characters that would steer the terminal (escape sequences, the bell, line
// ends, DEL, C1 controls), its printable parts as they were.
TEST_F(CliTrust, NamesAreShownWithoutControlCharacters) {
  struct Case {
    const char* what;
    const char* printfName;  // the name as printf(1) spells it
    const char* shown;
  };
  // Each control character becomes one space, and a space at the start is dropped. So "ring",
  // bell, " me" gets two spaces, and the first colour escape leaves nothing before "[31m" while
  // the second leaves one space. The C1 case is two bytes in UTF-8 but one character, hence a
  // single space.
  const Case cases[] = {
      {"colour escape", "\\033[31mred\\033[0m", "[31mred [0m"},
      {"bell", "ring\\007 me", "ring  me"},
      {"tab and carriage return", "a\\tb\\rc", "a b c"},
      {"DEL", "x\\177y", "x y"},
      {"C1 CSI", "p\\302\\23331mq", "p 31mq"},
  };
  std::string installed;
  std::vector<std::string> digests;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index serves as the last hex digit, which gives each case its own digest; this holds for
    // up to ten cases.
    digests.push_back(std::string(63, 'a') + static_cast<char>('0' + i));
    installed += std::string(63, 'b') + static_cast<char>('0' + i) + " " + "\x1B]0;title\x07" + "shipped\n";
  }
  dir_.put("installed.txt", installed);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The inner single quotes pass the backslashes to printf untouched, and the double quotes keep
    // a name with spaces or tabs as one argument.
    const CliResult added =
        cli("trust add " + digests[i] + " --name \"$(printf '" + std::string(cases[i].printfName) + "')\"");
    EXPECT_EQ(added.status, 0) << added.err;
  }
  const CliResult listed = cli("trust list");
  EXPECT_EQ(listed.status, 0);
  // The stored user list is checked as well as the listing, so the cleaning must happen on adding
  // and not just on display.
  for (const std::string& text : {listed.out, userList()}) {
    // Line feed is left out of the set because it ends every entry. The byte 0x9B also finds the
    // C1 character in its two-byte UTF-8 form.
    EXPECT_EQ(text.find_first_of(std::string("\x1B\x07\t\r\x7F\x9B", 6)), std::string::npos) << text;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The line end is part of the searched text, so nothing may follow the cleaned name.
    EXPECT_NE(listed.out.find(digests[i] + " " + cases[i].shown + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(std::string(63, 'b') + static_cast<char>('0' + i) + " ]0;title shipped\n"),
              std::string::npos)
        << listed.out;
  }
}

TEST_F(CliTrust, WhatIsNotADigestIsRefused) {
  // An empty argument, one far too short, one of 65 digits, and one of the right length whose last
  // character is no hex digit.
  const std::string invalid[] = {"''", "abc", kOne + "a", kOne.substr(1) + "g"};
  for (const std::string& text : invalid) {
    SCOPED_TRACE(text);
    // The update command gives a good digest before the bad one: a single bad value must refuse
    // the whole run.
    for (const std::string& command :
         {"trust add " + text, "trust remove " + text,
          "update --trust-program " + kOne + " --trust-program " + text +
              " --simulate --sim-report-us 0 --sim-flash '" + dir_.file("flash.bin").string() + "'"}) {
      const CliResult result = cli(command);
      EXPECT_NE(result.status, 0) << command;
      EXPECT_NE(result.err.find("not a SHA-256 digest"), std::string::npos) << command;
    }
  }
  // Neither path was created by the test, so their absence shows that the refusal came before the
  // list's folder or the simulated device's image was made.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("config")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("flash.bin")));
}

}  // namespace

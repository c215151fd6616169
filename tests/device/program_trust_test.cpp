// Which chip makers' programs may run: digests on the installed list or the user's list run,
// others only with the consent callback's yes, which may be remembered; damaged list lines trust
// nothing, and a file changed after it was trusted is refused.
#include "device/program_trust.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/machine.h"
#include "device/trust_list.h"
#include "foundation/digest.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "scratch_dir.h"

namespace {

// Each test puts program files and trust lists into a scratch folder, asks for a verdict through
// allow, and compares the result with what the consent callback recorded. The fixture points both
// lists at that folder through environment variables, so the real configuration is neither read
// nor changed. Log lines go into one static vector shared by the whole process, which SetUp
// empties before each test. A Consent object carries the prepared reply into the callback and the
// question back out, so its counter shows whether the lists alone decided.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

void noteLog(void*, const char*, int, const char*, int, int, const char* text) {
  logLines().push_back(text);
}

std::string digestOf(const std::string& bytes) {
  return KR_Sha256_hex(KR_Sha256_ofBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

std::string upper(std::string text) {
  // toupper is undefined for negative values, so each char passes through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The test sets answer and remember beforehand; the callback fills in asked and facts. Facts stays
// empty until the first question, which tells "not asked" from "asked about an empty file".
struct Consent {
  int answer = 0;
  int remember = 0;
  int asked = 0;
  std::optional<ProgramFacts> facts;
};

int askConsent(void* user, const ProgramFacts* facts, int* remember) {
  auto* consent = static_cast<Consent*>(user);
  ++consent->asked;
  // Copied, so that the test can still look at the facts after the call has returned.
  consent->facts = *facts;
  *remember = consent->remember;
  return consent->answer;
}

class ProgramTrust : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "VELTRIX_TRUSTED_PROGRAMS"}) {
      // Saved as a string before setenv runs, since the pointer from getenv may not survive it. A
      // variable that was unset gets no entry, and TearDown unsets it again for that reason.
      if (const char* value = std::getenv(name)) saved_[name] = value;
    }
    setenv("XDG_CONFIG_HOME", scratch_.file("config").c_str(), 1);
    setenv("VELTRIX_TRUSTED_PROGRAMS", scratch_.file("installed.txt").c_str(), 1);
    machine_ = KR_Machine_new();
    // exchange hands back the sink that was active, which TearDown puts back.
    oldSink_ = KR_Log_sink.exchange(noteLog);
    logLines().clear();
  }
  void TearDown() override {
    KR_Log_sink = oldSink_;
    KR_Machine_free(machine_);
    for (const char* name : {"XDG_CONFIG_HOME", "VELTRIX_TRUSTED_PROGRAMS"}) {
      if (saved_.count(name) != 0) {
        setenv(name, saved_[name].c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  std::u16string program(const std::string& name, const std::string& bytes) {
    return scratch_.put(name, bytes);
  }
  std::string userList() const { return scratch_.read("config/veltrix/trusted-programs.txt"); }
  // Without a reason pointer only the verdict is returned; the null is passed straight on.
  int allow(const std::u16string& path, std::u16string* reason = nullptr) {
    return KR_Trust_allowProgram(machine_, path.c_str(), reason);
  }

  // The fixture object is new for each test, so neither list exists until a test, or the code it
  // calls, writes one.
  kr::test::ScratchDir scratch_;
  Machine* machine_ = nullptr;
  Consent consent_;
  std::map<std::string, std::string> saved_;
  KR_LogSink oldSink_ = nullptr;
};

TEST_F(ProgramTrust, ListedDigestsRunWithoutAsking) {
  const std::string flasher = "flasher bytes", tool = "tool bytes";
  scratch_.put("installed.txt", "# shipped\n" + digestOf(flasher) + " isd_download.exe\n");
  std::filesystem::create_directories(scratch_.file("config/veltrix"));
  // Upper case and surrounding blanks are the same digest.
  scratch_.put("config/veltrix/trusted-programs.txt", "  " + upper(digestOf(tool)) + "\tDownloadTool.exe \n");
  KR_Machine_setProgramConsent(machine_, askConsent, &consent_);
  // The prepared answer is still 0, so a result of 1 can only come from the lists: the first
  // program from the installed one, the second from the user's.
  EXPECT_EQ(allow(program("isd_download.exe", flasher)), 1);
  EXPECT_EQ(allow(program("DownloadTool.exe", tool)), 1);
  EXPECT_EQ(consent_.asked, 0);
}

TEST_F(ProgramTrust, AnUnlistedProgramRunsOnlyWithConsent) {
  // Exactly 16 characters; the refusal text is searched for "16 bytes" below, so another text here
  // needs another number there.
  const std::string bytes = "unlisted program";
  const std::u16string path = program("isd_download.exe", bytes);
  struct Case {
    const char* what;
    bool callback;
    int answer;
    int allowed;
  };
  for (const Case& c : {Case{"no one to ask", false, 0, 0}, Case{"the user says no", true, 0, 0},
                        Case{"the user says yes", true, 1, 1}}) {
    SCOPED_TRACE(c.what);
    // Starts the counter and the facts afresh for each case; otherwise the third case would count
    // two questions instead of one.
    consent_ = Consent{c.answer, 0, 0, std::nullopt};
    KR_Machine_setProgramConsent(machine_, c.callback ? askConsent : nullptr, &consent_);
    std::u16string reason;
    EXPECT_EQ(allow(path, &reason), c.allowed);
    EXPECT_EQ(consent_.asked, c.callback ? 1 : 0);
    if (c.callback) {
      ASSERT_TRUE(consent_.facts);
      EXPECT_EQ(consent_.facts->name, u"isd_download.exe");
      EXPECT_EQ(consent_.facts->size, bytes.size());
      EXPECT_EQ(consent_.facts->sha256, digestOf(bytes));
    }
    if (c.allowed == 0) {
      // The refusal names the program, its size and its digest.
      for (const std::u16string& part : {std::u16string(u"isd_download.exe"), std::u16string(u"16 bytes"),
                                         kr::platform::utf8ToUtf16(digestOf(bytes))}) {
        EXPECT_NE(reason.find(part), std::u16string::npos) << kr::platform::utf16ToUtf8(reason);
      }
    }
  }
  // A yes for this run is not remembered.
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("config/veltrix/trusted-programs.txt")));
}

TEST_F(ProgramTrust, ARememberedConsentIsNotAskedAgainButAChangedFileIs) {
  const std::u16string path = program("DownloadTool.exe", "version one");
  // Answers yes and asks for it to be remembered.
  consent_ = Consent{1, 1, 0, std::nullopt};
  KR_Machine_setProgramConsent(machine_, askConsent, &consent_);
  EXPECT_EQ(allow(path), 1);
  EXPECT_NE(userList().find(digestOf("version one") + " DownloadTool.exe\n"), std::string::npos);
  // The same bytes again: the line just written to the user's list decides, and the counter stays
  // at 1.
  EXPECT_EQ(allow(path), 1);
  EXPECT_EQ(consent_.asked, 1);
  // Same path and name, other contents. The remembered line holds the old digest, so the program
  // counts as unlisted and the question comes a second time.
  program("DownloadTool.exe", "version two");
  consent_.answer = 0;
  std::u16string reason;
  EXPECT_EQ(allow(path, &reason), 0);
  EXPECT_EQ(consent_.asked, 2);
  EXPECT_NE(reason.find(kr::platform::utf8ToUtf16(digestOf("version two"))), std::u16string::npos);
}

TEST_F(ProgramTrust, MissingOrUnreadableProgramsAreRefused) {
  std::filesystem::create_directory(scratch_.file("a folder.exe"));
  KR_Machine_setProgramConsent(machine_, askConsent, &consent_);
  // A yes is ready, so the refusals below must come from the file itself; the counter of 0 at the
  // end shows that they come before any question.
  consent_.answer = 1;
  for (const std::u16string& path :
       {scratch_.wide("missing.exe"), scratch_.wide("a folder.exe"), std::u16string()}) {
    std::u16string reason;
    EXPECT_EQ(allow(path, &reason), 0);
    EXPECT_FALSE(reason.empty());
  }
  // A null path is refused like an empty one, and a null reason is allowed.
  EXPECT_EQ(KR_Trust_allowProgram(machine_, nullptr, nullptr), 0);
  EXPECT_EQ(consent_.asked, 0);
}

TEST_F(ProgramTrust, MalformedLinesTrustNothingAndAreLogged) {
  const std::string good = digestOf("good"), bad = digestOf("bad");
  // Each line spoils one thing: 63 digits, 65 digits, a "g" as the 64th character, a digest that
  // is not first, and a digest with no blank after it.
  const std::string lines[] = {
      bad.substr(0, 63) + " one digit short",
      bad + "0 one digit more",
      bad.substr(0, 63) + "g not hexadecimal",
      "name first " + bad,
      bad + "-joined",
  };
  std::string text = "# comment\n\n" + good + " good one\n";
  for (const std::string& line : lines) text += line + "\n";
  scratch_.put("installed.txt", text);
  const std::optional<TrustList> list = KR_Trust_readList(scratch_.wide("installed.txt"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].sha256, good);
  // The name runs to the end of the line, inner blanks included.
  EXPECT_EQ(list->entries[0].name, "good one");
  // One log line for each of the five damaged lines; the comment and the blank line are skipped
  // silently.
  EXPECT_EQ(logLines().size(), std::size(lines));
  // No consent callback is set here, so the list alone decides. The whole digest of "bad" does
  // stand in three of the damaged lines, and still none of them lets it run.
  EXPECT_EQ(allow(program("bad.exe", "bad")), 0);
  EXPECT_EQ(allow(program("good.exe", "good")), 1);
}

TEST_F(ProgramTrust, TheUserListIsKeptByAddAndRemove) {
  const std::string one = digestOf("one"), two = digestOf("two");
  std::string reason;
  EXPECT_EQ(KR_Trust_addUserDigest(one, "first", &reason), 1) << reason;
  // Given in upper case and without a name; the entry is expected back in lower case below.
  EXPECT_EQ(KR_Trust_addUserDigest(upper(two), "", &reason), 1) << reason;
  // Adding a digest that is already listed replaces its name in place: two entries remain, and
  // this one keeps the first position.
  EXPECT_EQ(KR_Trust_addUserDigest(one, "renamed", &reason), 1) << reason;
  const auto list = KR_Trust_readList(KR_Trust_userListPath());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(list->entries[0].sha256, one);
  EXPECT_EQ(list->entries[0].name, "renamed");
  EXPECT_EQ(list->entries[1].sha256, two);
  // "0123" is valid hexadecimal but too short, so the length is checked as well as the digits.
  for (const char* invalid : {"", "xyz", "0123"}) {
    EXPECT_EQ(KR_Trust_addUserDigest(invalid, "x", &reason), 0);
    EXPECT_EQ(KR_Trust_removeUserDigest(invalid, &reason), 0);
  }
  EXPECT_EQ(KR_Trust_removeUserDigest(one, &reason), 1) << reason;
  // Removing a digest that is no longer listed reports failure, not a silent success.
  EXPECT_EQ(KR_Trust_removeUserDigest(one, &reason), 0);
  EXPECT_EQ(userList().find(one), std::string::npos);
  EXPECT_NE(userList().find(two), std::string::npos);
  // Saved by replacing the file: nothing else is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.file("config/veltrix")),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace

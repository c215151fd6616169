// Consent for an untrusted program: the window's two questions and the command line's digests,
// each through the real trust check.
#include "ui/program_consent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "device/machine.h"
#include "foundation/digest.h"
#include "platform/codepage.h"
#include "recording_main_view.h"
#include "scratch_dir.h"

namespace {

using kr::ui::MessageAnswer;

std::string digestOf(const std::string& bytes) {
  return KR_Sha256_hex(KR_Sha256_ofBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// Both variables that the fixture redirects point into its scratch directory, so a test can grant
// and remember trust without reading or changing the user's own lists.
class ProgramConsent : public testing::Test {
 protected:
  void SetUp() override {
    // A variable that was not set gets no entry in saved_. TearDown relies on this to tell one it
    // must put back from one it must unset.
    for (const char* name : {"XDG_CONFIG_HOME", "VELTRIX_TRUSTED_PROGRAMS"}) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
    }
    setenv("XDG_CONFIG_HOME", scratch_.file("config").c_str(), 1);
    setenv("VELTRIX_TRUSTED_PROGRAMS", scratch_.file("installed.txt").c_str(), 1);
    machine_ = KR_Machine_new();
    program_ = scratch_.put("isd_download.exe", kBytes);
  }
  void TearDown() override {
    KR_Machine_free(machine_);
    for (const char* name : {"XDG_CONFIG_HOME", "VELTRIX_TRUSTED_PROGRAMS"}) {
      if (saved_.count(name) != 0) {
        setenv(name, saved_[name].c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  int allow() { return KR_Trust_allowProgram(machine_, program_.c_str(), nullptr); }
  bool remembered() const {
    return scratch_.read("config/veltrix/trusted-programs.txt").find(digestOf(kBytes)) != std::string::npos;
  }

  // The literal is 19 characters plus a terminating zero. The size expected in the boxes is
  // therefore sizeof minus one, and digestOf stops at the same place through its std::string
  // argument.
  static constexpr char kBytes[] = "the flasher's bytes";
  kr::test::ScratchDir scratch_;
  Machine* machine_ = nullptr;
  std::u16string program_;
  std::map<std::string, std::string> saved_;
};

TEST_F(ProgramConsent, TheWindowAsksToRunThenToRemember) {
  struct Case {
    const char* what;
    std::vector<MessageAnswer> answers;
    int allowed;
    std::size_t boxes;
    bool remembered;
  };
  // The order matters, because the cases share one machine and one scratch configuration. Once the
  // last case has stored the digest the question is no longer asked, so a case placed after it
  // would count no boxes.
  const Case cases[] = {
      {"no", {MessageAnswer::kNo}, 0, 1, false},
      {"yes, once", {MessageAnswer::kYes, MessageAnswer::kNo}, 1, 2, false},
      {"yes, and keep it", {MessageAnswer::kYes, MessageAnswer::kYes}, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::test::RecordingMainView view;
    for (const MessageAnswer answer : c.answers) view.queueAnswer(answer);
    // The context parameter also takes a DigestConsent in the other test, so it carries no type of
    // its own. The view is converted to its MainView base here, because a derived pointer need not
    // have the same address.
    KR_Machine_setProgramConsent(machine_, kr::ui::KR_Ui_askProgramConsent,
                                 static_cast<kr::ui::MainView*>(&view));
    EXPECT_EQ(allow(), c.allowed);
    const auto boxes = view.messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.buttons, kr::ui::MessageButtons::kYesNo);
      for (const std::string& part :
           {std::string("isd_download.exe"), std::to_string(sizeof kBytes - 1), digestOf(kBytes)}) {
        EXPECT_NE(box.text.find(kr::platform::utf8ToUtf16(part)), std::u16string::npos);
      }
    }
    EXPECT_EQ(remembered(), c.remembered);
  }
  // Once kept, it runs without a question.
  kr::test::RecordingMainView quiet;
  KR_Machine_setProgramConsent(machine_, kr::ui::KR_Ui_askProgramConsent,
                               static_cast<kr::ui::MainView*>(&quiet));
  EXPECT_EQ(allow(), 1);
  EXPECT_TRUE(quiet.messageBoxes().empty());
}

TEST_F(ProgramConsent, TheCommandLineAllowsExactlyTheDigestsGiven) {
  std::string upper = digestOf(kBytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::vector<std::string> digests;
    int allowed;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"another program's", {digestOf("something else")}, 0},
      {"one digit short", {digestOf(kBytes).substr(1)}, 0},
      {"its own among others", {digestOf("something else"), digestOf(kBytes)}, 1},
      {"its own in capitals", {upper}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::ui::DigestConsent consent{c.digests};
    KR_Machine_setProgramConsent(machine_, kr::ui::KR_Ui_consentByDigests, &consent);
    EXPECT_EQ(allow(), c.allowed);
    EXPECT_EQ(allow(), c.allowed);
    // A refused program is noted once, however often the run asks, for the command line to name
    // it after the outcome.
    ASSERT_EQ(consent.refused.size(), c.allowed != 0 ? 0u : 1u);
    if (c.allowed == 0) {
      EXPECT_EQ(consent.refused[0].sha256, digestOf(kBytes));
    }
  }
  EXPECT_FALSE(remembered());
}

}  // namespace

// The window's title base: the running program's base name directly followed by the build's
// version text, whatever the edition's client name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kr_settings.h"
#include "platform/codepage.h"
#include "ui/updater.h"

namespace {

std::u16string versionText() {
  return kr::platform::utf8ToUtf16(kr::settings::kVersionText);
}

std::u16string thisProgram() {
  return kr::platform::utf8ToUtf16(KR_TEST_PROGRAM_NAME);
}

TEST(TitleBase, IsTheRunningProgramsNameAndTheVersionTextWithoutABlank) {
  EXPECT_EQ(kr::ui::buildTitleBase(), thisProgram() + versionText());
  EXPECT_EQ(kr::ui::buildTitleBase(u"Veltrix"), u"Veltrix" + versionText());
  EXPECT_EQ(kr::ui::buildTitleBase().find(kr::platform::utf8ToUtf16(kr::settings::kClientName)),
            std::u16string::npos);
}

TEST(TitleBase, IsWhatTheFrontObjectShows) {
  const kr::ui::Updater updater;
  EXPECT_EQ(updater.titleBase(), thisProgram() + versionText());
}

TEST(TitleBase, KnownAnswerForTheShippedVersionText) {
  if (std::strcmp(kr::settings::kVersionText, "(V3.0.4)") != 0) GTEST_SKIP() << "other build settings";
  EXPECT_EQ(kr::ui::buildTitleBase(u"veltrix"), u"veltrix(V3.0.4)");
}

}  // namespace

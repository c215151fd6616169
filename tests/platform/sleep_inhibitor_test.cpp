// The sleep inhibitor against a stand-in logind on a private system bus: held while the object
// lives and let go with it; without a bus or without logind there is no hold and a reason why.
#include "platform/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "logind_stand_in.h"
#include "wait_until.h"

namespace {

TEST(SleepInhibitor, HeldWhileTheObjectLivesAndGoneAfter) {
  kr::test::StandInLogind logind;
  ASSERT_TRUE(logind.running());
  ASSERT_TRUE(logind.inhibitors().empty());
  std::string failure;
  auto hold = kr::platform::inhibitSleep("veltrix-test", "a test run", &failure);
  ASSERT_NE(hold, nullptr) << failure;
  EXPECT_EQ(logind.inhibitors(), std::vector<std::string>{"sleep:idle|veltrix-test|a test run|block"});
  hold.reset();
  // logind notices the closed descriptor on its own time.
  EXPECT_TRUE(kr::test::waitUntil([&] { return logind.inhibitors().empty(); }));
}

TEST(SleepInhibitor, NoHoldWithoutABusOrWithoutLogind) {
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = previous != nullptr ? previous : "";
  kr::test::TempDir dir;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  std::string failure;
  EXPECT_EQ(kr::platform::inhibitSleep("veltrix-test", "no bus", &failure), nullptr);
  EXPECT_FALSE(failure.empty());

  {
    kr::test::StandInLogind busAlone(false);
    ASSERT_TRUE(busAlone.running());
    failure.clear();
    EXPECT_EQ(kr::platform::inhibitSleep("veltrix-test", "no logind", &failure), nullptr);
    EXPECT_NE(failure.find("logind"), std::string::npos) << failure;
  }
  if (previous != nullptr) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

}  // namespace

// The window test classes: each *_test.cpp registers its QtTest class with KR_GUI_TEST, and
// gui_tests_main.cpp runs them all in one QApplication.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kr::test {

using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<GuiTestFactory>& guiTests() {
  static std::vector<GuiTestFactory> tests;
  return tests;
}

struct GuiTestRegistration {
  explicit GuiTestRegistration(GuiTestFactory factory) { guiTests().push_back(std::move(factory)); }
};

}  // namespace kr::test

#define KR_GUI_TEST(Class) \
  static const kr::test::GuiTestRegistration kRegistered##Class([] { return std::make_unique<Class>(); })

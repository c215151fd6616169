#include <QApplication>
#include <QTest>

#include "app/gui/icon.h"
#include "gui_test_registry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kr::gui::programIcon());
  int failed = 0;
  for (const auto& make : kr::test::guiTests()) {
    const std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed == 0 ? 0 : 1;
}

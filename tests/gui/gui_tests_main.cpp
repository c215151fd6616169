// Runs every registered window test class in one QApplication. Arguments go to QTest as usual;
// a test function may be named as Class::function, which runs that class only.
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "app/gui/qt_icon.h"
#include "gui_test_registry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kr::gui::programIcon());
  std::string onlyClass;
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    const std::size_t scope = argument.find("::");
    if (i > 0 && argument[0] != '-' && scope != std::string::npos) {
      onlyClass = argument.substr(0, scope);
      argument = argument.substr(scope + 2);
    }
    arguments.push_back(argument);
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  int failed = 0;
  for (const auto& make : kr::test::guiTests()) {
    const std::unique_ptr<QObject> test = make();
    if (!onlyClass.empty() && onlyClass != test->metaObject()->className()) continue;
    failed += QTest::qExec(test.get(), static_cast<int>(pointers.size()), pointers.data()) != 0 ? 1 : 0;
  }
  return failed == 0 ? 0 : 1;
}

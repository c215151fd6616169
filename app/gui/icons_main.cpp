// veltrix-icons DIR: writes the program's icon as DIR/<size>x<size>/apps/NAME.png for the
// desktop's icon theme (run by the build, under Qt's offscreen platform).
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/gui/qt_icon.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: veltrix-icons DIR NAME\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int size : kr::gui::kIconSizes) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!QDir().mkpath(folder) || !kr::gui::paintIcon(size).save(folder + "/" + name + ".png")) {
      std::fprintf(stderr, "veltrix-icons: cannot write %s\n", folder.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}

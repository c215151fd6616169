#include "app/gui/qt_popup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/main_window.h"

namespace kr::gui {

// CustomizeWindowHint: exactly the buttons named, not the platform's default set.
Qt::WindowFlags popupFlags(Qt::WindowType type) {
  return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

Qt::WindowFlags messageBoxFlags() {
  return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

namespace {

QRect primaryScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect();
}

kr::ui::ScreenPlace placeOn(const QRect& area, QSize size) {
  return kr::ui::popupPlace(area.width(), area.height(), size.width(), size.height());
}

}  // namespace

QPoint popupPlace(QSize size) {
  const QRect area = primaryScreenArea();
  const kr::ui::ScreenPlace place = placeOn(area, size);
  return area.topLeft() + QPoint(place.x, place.y);
}

void placePopup(QWidget& window) {
  window.move(popupPlace(window.size()));
}

QPoint widenedPopupPlace(QSize created, int width) {
  const QRect area = primaryScreenArea();
  const kr::ui::ScreenPlace place = placeOn(area, created);
  return area.topLeft() + QPoint(kr::ui::widenedLeft(place.x, created.width(), width), place.y);
}

}  // namespace kr::gui

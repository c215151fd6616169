// The frame and place of every window of the tool. The main, selection and settings windows are
// popups of one kind: a title bar with the system menu, a minimise and a close button and no
// maximise button (their size is fixed), opened centred on the primary screen. Message boxes
// have a close button only.
#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

class QWidget;

namespace kr::gui {

// `type` is Qt::Window for the main window, Qt::Dialog for the windows it owns.
Qt::WindowFlags popupFlags(Qt::WindowType type);
Qt::WindowFlags messageBoxFlags();

// Where a popup of `size` opens on the primary screen (kr::ui::popupPlace); the screen's origin
// when there is no screen.
QPoint popupPlace(QSize size);
// Moves the window there.
void placePopup(QWidget& window);
// Where a popup that opened with `created` size at its place goes once it takes `width`: its
// horizontal centre and its top stay.
QPoint widenedPopupPlace(QSize created, int width);

}  // namespace kr::gui

// The program's icon, painted rather than stored: the window uses it, and the build writes it
// out in the usual sizes for the desktop.
#pragma once

#include <QIcon>
#include <QImage>

namespace kr::gui {

inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage paintIcon(int size);
QIcon programIcon();

}  // namespace kr::gui

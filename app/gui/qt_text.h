// UTF-16 texts of the window logic and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kr::gui {

inline QString toQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string toU16(const QString& text) {
  return text.toStdU16String();
}

}  // namespace kr::gui

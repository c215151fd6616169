// Qt's own texts (the standard file dialog, the edit fields' context menus, the standard
// buttons) in the language of the windows, from the Qt translations that the system ships
// (Debian: qt6-translations-l10n).
#pragma once

#include <QString>

class QCoreApplication;

namespace kr::gui {

// The language that the windows' texts are written in: the Traditional Chinese of the Parts.
inline constexpr char kWindowLanguage[] = "zh_TW";

// Installs the qtbase translation of kWindowLanguage from Qt's translations folder
// (QLibraryInfo::TranslationsPath) into `application`, and makes that language the default
// locale. False, with the file looked for in `missing`, when there is no such translation: Qt's
// texts then stay in English.
bool loadQtTranslations(QCoreApplication& application, QString* missing = nullptr);

}  // namespace kr::gui

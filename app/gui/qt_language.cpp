/*
 * Loads Qt's own translation for the windows' language and changes the application's state only
 * after the load has succeeded.
 */
#include "app/gui/qt_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kr::gui {

bool loadQtTranslations(QCoreApplication& application, QString* missing) {
  const QLocale language(QString::fromLatin1(kWindowLanguage));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&application);
  if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    // Deleted at once, since its parent would otherwise keep the unused translator until the
    // application ends.
    delete translator;
    if (missing != nullptr)
      *missing =
          QDir(folder).filePath(QStringLiteral("qtbase_%1.qm").arg(QString::fromLatin1(kWindowLanguage)));
    return false;
  }
  QLocale::setDefault(language);
  return QCoreApplication::installTranslator(translator);
}

}  // namespace kr::gui

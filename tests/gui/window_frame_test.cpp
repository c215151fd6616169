// The frames and places of the windows under Qt's offscreen platform: every window (main, data,
// province, settings) asks for a minimise and a close button and no maximise button, a message
// box for a close button only; every window opens centred on the primary screen in integer
// division; and Qt's own dialogs (the open-file dialog) speak the windows' language.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include "app/gui/qt_data_window.h"
#include "app/gui/qt_language.h"
#include "app/gui/qt_province_window.h"
#include "app/gui/qt_settings_window.h"
#include "gui_test_registry.h"
#include "sample_package.h"
#include "settings_block.h"
#include "ui/data_window.h"
#include "ui/main_window.h"
#include "ui/province_window.h"
#include "window_fixture.h"

namespace {

using kr::test::BoxAnswerer;
using kr::test::WindowFixture;

constexpr Qt::WindowFlags kButtonHints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                         Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;
constexpr Qt::WindowFlags kWindowButtons =
    Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags kBoxButtons =
    Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The buttons asked for, taken as given (not topped up with the platform's default set).
bool framedWith(const QWidget& window, Qt::WindowFlags buttons) {
  const Qt::WindowFlags flags = window.windowFlags();
  return flags.testFlag(Qt::CustomizeWindowHint) && (flags & kButtonHints) == buttons;
}

QString flagsText(const QWidget& window) {
  return QStringLiteral("%1: flags 0x%2")
      .arg(window.objectName())
      .arg(static_cast<unsigned>(window.windowFlags().toInt()), 0, 16);
}

QRect screenArea() {
  return QGuiApplication::primaryScreen()->geometry();
}

// Where the Part places a popup of this size: ((screen width - width) / 2, (screen height -
// height) / 2) of the primary screen.
QPoint expectedPlace(int width, int height) {
  const QRect area = screenArea();
  const kr::ui::ScreenPlace place = kr::ui::popupPlace(area.width(), area.height(), width, height);
  return area.topLeft() + QPoint(place.x, place.y);
}

CountryPack country(const char* name, std::uint32_t records) {
  CountryPack pack{};
  std::snprintf(pack.name2, sizeof pack.name2, "%s", name);
  pack.recordCount = records;
  return pack;
}

NamedVoice voice(const char* name) {
  NamedVoice v{};
  std::snprintf(v.name1, sizeof v.name1, "%s", name);
  std::snprintf(v.name2, sizeof v.name2, "%s", name);
  v.dataSize = 1000;
  return v;
}

// The settings window as the configure button opens it, handed to `look` while it is up.
bool withSettingsWindow(const std::function<void(kr::gui::SettingsDialog&)>& look) {
  kr::test::SettingsBlockMaker settings;
  settings.count(kr::test::BandGroup::X, 2).count(kr::test::BandGroup::K, 1).range(0, 10500, 10550);
  const ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "secret");
  WindowFixture fixture("", kr::test::settingsDeviceFlash(settings.sealedBytes(), &modem));
  if (!fixture.show() || !fixture.enabled(kr::ui::kConfigureButton)) return false;
  kr::test::OnceShown<kr::gui::SettingsDialog> shown([&](kr::gui::SettingsDialog& dialog) {
    look(dialog);
    dialog.close();
  });
  fixture.press(kr::ui::kConfigureButton);
  return kr::test::waitFor([&] { return shown.acted() && !fixture.window().configurationUnderWay(); });
}

}  // namespace

class WindowFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void everyWindowHasAMinimiseButtonAndNoMaximiseButton() {
    WindowFixture fixture("", false);
    QVERIFY(fixture.show());
    QVERIFY2(framedWith(fixture.window(), kWindowButtons), qPrintable(flagsText(fixture.window())));

    CountryPack countries[] = {country("Germany", 100)};
    kr::ui::DataRequest dataRequest;
    dataRequest.capacity = 1 << 20;
    dataRequest.countries = countries;
    dataRequest.countryCount = 1;
    kr::ui::DataChoice choice;
    kr::ui::DataWindow dataLogic(dataRequest, choice);
    kr::gui::DataSelectionWindow data(dataLogic, &fixture.window());
    QVERIFY2(framedWith(data, kWindowButtons), qPrintable(flagsText(data)));

    kr::ui::ProvinceRequest provinceRequest;
    provinceRequest.capacity = 1 << 20;
    kr::ui::ProvinceWindow provinceLogic(provinceRequest);
    kr::gui::ProvinceSelectionWindow province(provinceLogic, &fixture.window());
    QVERIFY2(framedWith(province, kWindowButtons), qPrintable(flagsText(province)));

    bool settingsFramed = false;
    QString settingsFlags;
    QVERIFY(withSettingsWindow([&](kr::gui::SettingsDialog& dialog) {
      settingsFramed = framedWith(dialog, kWindowButtons);
      settingsFlags = flagsText(dialog);
    }));
    QVERIFY2(settingsFramed, qPrintable(settingsFlags));
  }

  void messageBoxesHaveACloseButtonOnly() {
    kr::ui::ProvinceRequest request;
    request.capacity = 1 << 20;
    kr::ui::ProvinceWindow logic(request);
    kr::gui::ProvinceSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool framed = false;
    QString flags;
    BoxAnswerer boxes([&](QMessageBox& box) {
      framed = framedWith(box, kBoxButtons);
      flags = flagsText(box);
    });
    // Confirming with nothing ticked: the informational box.
    qobject_cast<QAbstractButton*>(window.control(kr::ui::kProvinceConfirmButton))->click();
    QVERIFY(boxes.waitForBoxes(1));
    QVERIFY2(framed, qPrintable(flags));
  }

  void everyWindowOpensCentredOnThePrimaryScreen() {
    WindowFixture fixture("", false);
    QVERIFY(fixture.show());
    QCOMPARE(fixture.window().pos(), expectedPlace(kr::ui::kWindowWidth, kr::ui::windowHeight(false)));

    // Over the main window, as the update run opens them: the screen's centre, not the owner's.
    kr::ui::ProvinceRequest provinceRequest;
    provinceRequest.capacity = 1 << 20;
    kr::ui::ProvinceWindow provinceLogic(provinceRequest);
    kr::gui::ProvinceSelectionWindow province(provinceLogic, &fixture.window());
    QCOMPARE(province.pos(), expectedPlace(kr::ui::kProvinceWindowWidth, kr::ui::kProvinceWindowHeight));

    // The data window opens 300 wide at its place, then takes its width around the same centre.
    CountryPack countries[] = {country("Germany", 100)};
    NamedVoice sets[] = {voice("Female"), voice("Male")};
    for (const bool voices : {false, true}) {
      kr::ui::DataRequest dataRequest;
      dataRequest.capacity = 1 << 20;
      dataRequest.countries = countries;
      dataRequest.countryCount = 1;
      if (voices) dataRequest.voices = {&sets[0], &sets[1]};
      kr::ui::DataChoice choice;
      kr::ui::DataWindow dataLogic(dataRequest, choice);
      kr::gui::DataSelectionWindow data(dataLogic, &fixture.window());
      const QPoint created = expectedPlace(kr::ui::kDataWindowCreatedWidth, kr::ui::kDataWindowHeight);
      const int width = kr::ui::dataWindowWidth(voices);
      QCOMPARE(data.pos(),
               QPoint(std::max(screenArea().x(), created.x() - (width - kr::ui::kDataWindowCreatedWidth) / 2),
                      created.y()));
    }

    QPoint settingsAt;
    QVERIFY(withSettingsWindow([&](kr::gui::SettingsDialog& dialog) { settingsAt = dialog.pos(); }));
    QCOMPARE(settingsAt, expectedPlace(kr::ui::kSettingsWindowWidth, kr::ui::kSettingsWindowHeight));
  }

  void placesAreTheScreensHalvesInIntegerDivision_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("place");
    // QRect::center() rounds the other way on even sizes: the province window would sit at 161,116.
    QTest::newRow("province window, 1280x1024") << QSize(1280, 1024) << QSize(956, 790) << QPoint(162, 117);
    QTest::newRow("main window, 1280x1024") << QSize(1280, 1024) << QSize(700, 340) << QPoint(290, 342);
    QTest::newRow("settings window, 1920x1080") << QSize(1920, 1080) << QSize(650, 390) << QPoint(635, 345);
    QTest::newRow("odd remainder, 1366x768") << QSize(1366, 768) << QSize(785, 450) << QPoint(290, 159);
    QTest::newRow("larger than the screen") << QSize(800, 600) << QSize(956, 790) << QPoint(0, 0);
  }

  void placesAreTheScreensHalvesInIntegerDivision() {
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, place);
    const kr::ui::ScreenPlace at =
        kr::ui::popupPlace(screen.width(), screen.height(), window.width(), window.height());
    QCOMPARE(QPoint(at.x, at.y), place);
  }

  void widenedWindowKeepsItsCentre() {
    // 300 wide at 250 on an 800-wide screen, then 520 and 785 wide.
    QCOMPARE(kr::ui::widenedLeft(250, 300, 520), 140);
    QCOMPARE(kr::ui::widenedLeft(250, 300, 785), 8);
    QCOMPARE(kr::ui::widenedLeft(100, 300, 785), 0);  // never left of the screen
  }

  void qtsOwnDialogsSpeakTheWindowsLanguage() {
    const QLocale before;
    QString missing;
    QVERIFY2(kr::gui::loadQtTranslations(*QCoreApplication::instance(), &missing), qPrintable(missing));
    QCOMPARE(QLocale().name(), QString::fromLatin1(kr::gui::kWindowLanguage));

    // The open button's dialog on a connected device, as the user meets it.
    WindowFixture fixture;
    QVERIFY(fixture.show());
    QVERIFY(kr::test::waitFor([&] { return fixture.enabled(kr::ui::kOpenButton); }));
    QStringList texts;
    kr::test::OnceShown<QFileDialog> shown([&](QFileDialog& dialog) {
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isVisible()) texts << button->text();
      for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
      dialog.reject();
    });
    fixture.press(kr::ui::kOpenButton);
    QVERIFY(kr::test::waitFor([&] { return shown.acted(); }));
    QVERIFY(!texts.isEmpty());
    for (const QString& english :
         {QStringLiteral("Cancel"), QStringLiteral("&Open"), QStringLiteral("Look in:"),
          QStringLiteral("File &name:"), QStringLiteral("Files of type:")})
      QVERIFY2(!texts.contains(english), qPrintable(texts.join(QStringLiteral(" | "))));
    QVERIFY2(texts.contains(QCoreApplication::translate("QFileDialog", "Look in:")) &&
                 QCoreApplication::translate("QFileDialog", "Look in:") != QStringLiteral("Look in:"),
             qPrintable(texts.join(QStringLiteral(" | "))));

    // The other window tests run with Qt's texts as they were.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
      delete translator;
    QLocale::setDefault(before);
  }
};

KR_GUI_TEST(WindowFrameTest);

#include "window_frame_test.moc"

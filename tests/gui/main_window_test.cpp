// The real main window under the offscreen platform: its controls (names, classes, geometry,
// texts, visibility, enabled states) with and without a version-file URL, its size and font,
// and every form of its title.
#include "ui/main_window.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "device/disk_scan.h"
#include "device/hid/family.h"
#include "device_event.h"
#include "foundation/datetime.h"
#include "gui_test_registry.h"
#include "ui/version_check.h"
#include "window_fixture.h"

namespace {

using kr::test::WindowFixture;

// Gives the Qt class a control of this kind must have. Every kind without a case of its own is
// expected to be a plain label, so a new kind of control needs a case here or the class check in
// controlTable fails for it.
const char* className(kr::ui::ControlKind kind) {
  switch (kind) {
    case kr::ui::ControlKind::kGroupBox:
      return "QGroupBox";
    case kr::ui::ControlKind::kEdit:
      return "QLineEdit";
    case kr::ui::ControlKind::kPushButton:
      return "QPushButton";
    case kr::ui::ControlKind::kCheckBox:
      return "QCheckBox";
    case kr::ui::ControlKind::kProgress:
      return "QProgressBar";
    default:
      return "QLabel";
  }
}

// QAbstractButton covers both push buttons and check boxes. A widget that matches none of the
// casts, such as a progress bar, yields a null string, which compares equal to an empty text in
// the control table.
QString shownText(QWidget* w) {
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controlTable_data() {
    QTest::addColumn<bool>("withUrl");
    QTest::newRow("with a version-file URL") << true;
    QTest::newRow("without a version-file URL") << false;
  }

  void controlTable() {
    QFETCH(bool, withUrl);
    WindowFixture fixture(withUrl ? kr::test::kUnreachableVersionUrl : "", false);
    QVERIFY(fixture.show());
    auto& window = fixture.window();
    // The network group takes 70 pixels: without it the window shrinks from 340 to 270, and the
    // package group checked below moves up from 75 to 5.
    QCOMPARE(window.size(), QSize(700, withUrl ? 340 : 270));
    QCOMPARE(window.minimumSize(), window.maximumSize());  // not resizable
    const auto table = kr::ui::mainWindowControls(withUrl);
    QCOMPARE(table.size(), std::size_t(withUrl ? 11 : 9));
    for (const kr::ui::ControlSpec& spec : table) {
      // findChild searches the whole widget tree, so a control is found inside a group box as
      // well. Its geometry is relative to its parent widget, and the coordinates in the table have
      // to be given the same way.
      QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(spec.name));
      QVERIFY2(w != nullptr, spec.name);
      // Compares the exact class name as text, so a subclass with its own Q_OBJECT would not pass
      // for its base class.
      QCOMPARE(w->metaObject()->className(), className(spec.kind));
      QCOMPARE(w->geometry(), QRect(spec.x, spec.y, spec.width, spec.height));
      // The refresh leaves 105 and 108 hidden; everything else shows.
      QCOMPARE(w->isVisibleTo(&window), spec.visible);
      // These two edits are left out because their contents are not compared with the table; the
      // package path, for one, can be filled from the program's options. For the others the length
      // is passed along, so the text needs no terminating zero.
      if (spec.id != kr::ui::kNetworkVersionEdit && spec.id != kr::ui::kPackagePathEdit)
        QCOMPARE(shownText(w), QString::fromUtf16(spec.text.data(), qsizetype(spec.text.size())));
    }
    QCOMPARE(window.findChild<QWidget*>("100") != nullptr, withUrl);
    QCOMPARE(window.findChild<QWidget*>("networkGroup") != nullptr, withUrl);
    QCOMPARE(window.findChild<QWidget*>("packageGroup")->y(), withUrl ? 75 : 5);
    // Not connected: nothing to open or start.
    for (int id :
         {kr::ui::kOpenButton, kr::ui::kConfigureButton, kr::ui::kGpsOnlyCheck, kr::ui::kUpdateButton})
      QVERIFY2(!fixture.enabled(id), qPrintable(QString::number(id)));
    QVERIFY(!qobject_cast<QCheckBox*>(fixture.control(kr::ui::kGpsOnlyCheck))->isChecked());
    QVERIFY(qobject_cast<QLineEdit*>(fixture.control(kr::ui::kPackagePathEdit))->isReadOnly());
    // The alignment also carries vertical flags, so only the horizontal centre bit is compared.
    QCOMPARE(qobject_cast<QLabel*>(fixture.control(kr::ui::kNoticeText))->alignment() & Qt::AlignHCenter,
             Qt::AlignHCenter);
    if (withUrl) {
      auto* edit = qobject_cast<QLineEdit*>(fixture.control(kr::ui::kNetworkVersionEdit));
      QVERIFY(edit->isReadOnly());
      QCOMPARE(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
  }

  void fontAndNotice() {
    WindowFixture fixture("", false);
    QVERIFY(fixture.show());
    // QFontInfo describes the font that was really matched on this machine, while the widget's
    // QFont would only repeat the family that was asked for.
    const QFontInfo info(fixture.window().font());
    // The Part's face where it exists, else a Chinese face of the machine, never a fallback box font.
    QVERIFY2(info.family().contains("YaHei") || info.family().contains("CJK") ||
                 info.family().contains("微软雅黑"),
             qPrintable(info.family()));
    QVERIFY(QFontMetrics(fixture.window().font()).height() <= kr::ui::kFontCellHeight);
    QVERIFY(QFontMetrics(fixture.window().font()).inFont(QChar(0x66F4)));  // 更
    auto* notice = qobject_cast<QLabel*>(fixture.control(kr::ui::kNoticeText));
    // Reading the drawn pixels checks the colour the user sees, however it was set. Smoothed edges
    // blend with the background, so one pixel of pure red is enough, and both loops stop at the
    // first one.
    const QImage drawn = notice->grab().toImage();
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y)
      for (int x = 0; x < drawn.width() && !red; ++x) red = drawn.pixelColor(x, y) == QColor(255, 0, 0);
    QVERIFY2(red, "the notice is drawn in red");
  }

  void titles() {
    WindowFixture fixture("", false);
    QVERIFY(fixture.show());
    const QString base = QString::fromStdU16String(fixture.updater().titleBase());
    QCOMPARE(fixture.window().windowTitle(), base + QString::fromUtf16(kr::ui::kNotConnectedTitle));

    // The maker's disk-mode device was told to come back as a HID device.
    fixture.updater().onDiskFound(kr::test::switchedDiskModeDevice(KR_Hid_family(), u"/media/disk"));
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectingTitle); }));
    QCOMPARE(fixture.window().windowTitle(), base + QString::fromUtf16(kr::ui::kConnectingTitle));

    // It arrives: connected, with its data version, the year and month of its GPS data.
    fixture.device().plugIn();
    KR_Ui_onDeviceChange(fixture.updater(), kr::test::hidEvent(true, fixture.device()));
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
    DateTime date{};
    KR_Time_fromSeconds(fixture.updater().machine()->mainSetting.gpsVersion, &date);
    const QString version = QString::asprintf("%02d%02d", date.year % 100, date.month);
    QCOMPARE(fixture.window().windowTitle(), base + QString::fromUtf16(kr::ui::kConnectedTitle) +
                                                 QString::fromUtf16(kr::ui::kCurrentVersionTitle) + version);
    QVERIFY(fixture.enabled(kr::ui::kOpenButton));
    QVERIFY(!fixture.enabled(kr::ui::kUpdateButton));
    QVERIFY(!fixture.updater().connectPending());

    // Removed: not connected again.
    fixture.device().unplug();
    KR_Ui_onDeviceChange(fixture.updater(), kr::test::hidEvent(false, fixture.device()));
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kNotConnectedTitle); }));
    QVERIFY(!fixture.enabled(kr::ui::kOpenButton));
  }
};

// Registers a factory rather than an object, because widgets can only be created once main has
// built the QApplication.
KR_GUI_TEST(MainWindowTest);

#include "main_window_test.moc"

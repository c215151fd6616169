// The real settings window under the offscreen platform, opened by the configure button of the
// real main window on the simulated device: the button's rule, the band boxes (labels, more than
// 14 bands), the hidden fields, a time zone outside the list, the store into the device, and the
// close box.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/gui/qt_settings_window.h"
#include "gui_test_registry.h"
#include "settings_block.h"
#include "window_fixture.h"

namespace {

using kr::test::BandGroup;
using kr::test::BoxAnswerer;
using kr::test::SettingsBlockMaker;
using kr::test::WindowFixture;

// The u"" literals and the text constants of kr::ui are UTF-16. No length is passed, so the text
// is read up to its terminating zero.
QString q(const char16_t* text) {
  return QString::fromUtf16(text);
}

// Sixteen bands: X1 and X2 (X1 with its range), K, then thirteen TFS bands; the zone in byte 93.
SettingsBlockMaker sixteenBands(int zone) {
  SettingsBlockMaker maker;
  // 2 + 1 + 13 makes sixteen: indices 0 and 1 are X, 2 is K, and 3 to 15 are TFS. Sixteen is
  // enough to need a third column in the dialog.
  maker.count(BandGroup::X, 2).count(BandGroup::K, 1).count(BandGroup::TFS, 13);
  // Bands 0 and 15, the first and the last, are the ones that are on. The tests below derive their
  // expected blocks from this same maker, so a change here moves both the input and the
  // expectation.
  maker.range(0, 10500, 10550).band(0, true).band(15, true).zoneInByte(zone);
  return maker;
}

// The modem setting goes into the flash beside the settings block; its "apn" is the text that the
// dialog's APN field is later expected to hold.
std::vector<std::uint8_t> flashWith(const SettingsBlockMaker& settings) {
  const ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "secret");
  return kr::test::settingsDeviceFlash(settings.sealedBytes(), &modem);
}

// Returns a copy of the whole block, so a comparison covers every byte of it and not just the
// fields a test changed.
std::vector<std::uint8_t> settingsOf(WindowFixture& fixture) {
  const auto& flash = fixture.device().flash();
  return {flash.begin() + kr::test::kSecondMapSettings,
          flash.begin() + kr::test::kSecondMapSettings + KR_SETTINGS_BLOCK_SIZE};
}

// Presses the configure button; true once the dialog was acted on and the run has ended.
bool configure(WindowFixture& fixture, const std::function<void(kr::gui::SettingsDialog&)>& act) {
  // The dialog runs its own loop on the GUI thread while the run's worker waits.
  kr::test::OnceShown<kr::gui::SettingsDialog> driver(act);
  // The driver must already exist here: the dialog opens from this press, and the driver is what
  // acts on it.
  fixture.press(kr::ui::kConfigureButton);
  // Both conditions are needed. The act only ends the dialog; the store goes on afterwards, and a
  // test that went by acted() alone could read the flash too early.
  return kr::test::waitFor([&] { return driver.acted() && !fixture.window().configurationUnderWay(); });
}

// What the dialog showed, gathered while it is on the screen.
struct Seen {
  QString title;
  QSize size;
  // Starts as true, the value the test rejects, so a look that never ran can't pass for a disabled
  // main window.
  bool mainWindowEnabled = true;
  QStringList labels;
  std::vector<bool> checked;
  std::vector<QRect> places;
  std::vector<int> visibleHidden;  // ids of the hidden fields that were visible
  QString zoneLabel;
  int zoneCount = 0;
  // -1 is a real answer of a combo box, "nothing selected", so -2 stands for "never looked".
  int zoneIndex = -2;
  QString zoneText;
  QString apn;
  bool band16 = false;
  bool bandsScroll = false;
};

// Has to be called from inside the act, before any click: isVisible() holds only while the dialog
// itself is shown, and the test wants the state as it was opened.
Seen look(kr::gui::SettingsDialog& dialog, WindowFixture& fixture) {
  Seen seen;
  seen.title = dialog.windowTitle();
  seen.size = dialog.size();
  seen.mainWindowEnabled = fixture.window().isEnabled();
  // Band n has control id 100 + n. The loop ends at the first box that is absent or hidden, so the
  // number of labels is the length of the unbroken run of visible boxes from band 0.
  for (int n = 0; n < 16; ++n) {
    auto* box = qobject_cast<QCheckBox*>(dialog.control(100 + n));
    if (box == nullptr || !box->isVisible()) break;
    seen.labels << box->text();
    seen.checked.push_back(box->isChecked());
    seen.places.push_back(box->geometry());
  }
  // Id 116 would be a seventeenth band; the loop above stops at 115 and would not notice it.
  seen.band16 = dialog.control(116) != nullptr;
  if (auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("bands")))
    seen.bandsScroll = area->horizontalScrollBar()->isVisible() && area->horizontalScrollBar()->maximum() > 0;
  for (int id : {700, 701, 702, 705, 706, 707, 708, 709, 710, 711, 712, 713, 714, 715, 716}) {
    // An absent control is listed like a visible one. An empty list therefore proves that every
    // field exists and is hidden.
    if (dialog.control(id) == nullptr || dialog.control(id)->isVisible()) seen.visibleHidden.push_back(id);
  }
  seen.zoneLabel = qobject_cast<QLabel*>(dialog.control(kr::ui::kTimeZoneLabel))->text();
  auto* zone = qobject_cast<QComboBox*>(dialog.control(kr::ui::kTimeZoneCombo));
  seen.zoneCount = zone->count();
  seen.zoneIndex = zone->currentIndex();
  seen.zoneText = zone->currentText();
  seen.apn = qobject_cast<QLineEdit*>(dialog.control(kr::ui::kApnEdit))->text();
  return seen;
}

}  // namespace

// QtTest runs each private slot as a test, except that the slot ending in _data only supplies rows
// to the slot of the same name. Each test builds its own device or folder, so no test relies on
// what another left behind.
class SettingsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void configureButtonFollowsTheSettingsFormat_data() {
    QTest::addColumn<bool>("newestFormat");
    QTest::newRow("settings of the newest format") << true;
    QTest::newRow("settings not recognised") << false;
  }
  void configureButtonFollowsTheSettingsFormat() {
    QFETCH(bool, newestFormat);
    std::vector<std::uint8_t> flash = flashWith(sixteenBands(8));
    // The block is overwritten after the flash was built, so the two rows differ in nothing but
    // these bytes.
    if (!newestFormat)
      std::fill_n(flash.begin() + kr::test::kSecondMapSettings, KR_SETTINGS_BLOCK_SIZE, 0xFF);
    WindowFixture fixture("", flash);
    QVERIFY(fixture.show());
    QVERIFY(fixture.updater().connected());
    QCOMPARE(fixture.control(kr::ui::kConfigureButton)->isVisible(), newestFormat);
    // Holds for both rows: the format decides whether the button is visible, not whether it is
    // enabled.
    QVERIFY(fixture.enabled(kr::ui::kConfigureButton));
    QVERIFY(!fixture.control(kr::ui::kGpsOnlyCheck)->isVisible());
  }

  void bandsHiddenFieldsAndTheStore() {
    WindowFixture fixture("", flashWith(sixteenBands(8)));
    QVERIFY(fixture.show());
    // While the run still writes (its box is up), the configure button stays disabled.
    bool configureEnabledDuringTheBox = true;
    // The callback runs when a box shows. The flag starts as true, so the check further down also
    // fails if no box ever came up.
    BoxAnswerer boxes(
        [&](QMessageBox&) { configureEnabledDuringTheBox = fixture.enabled(kr::ui::kConfigureButton); });
    Seen seen;
    QVERIFY(configure(fixture, [&](kr::gui::SettingsDialog& dialog) {
      seen = look(dialog, fixture);
      // The user's acts: band 0 off, band 14 (in the third column) on, zone -3.
      qobject_cast<QAbstractButton*>(dialog.control(100))->click();
      qobject_cast<QCheckBox*>(dialog.control(114))->setChecked(true);
      auto* zone = qobject_cast<QComboBox*>(dialog.control(kr::ui::kTimeZoneCombo));
      // findText() gives -1 for a missing text, which would clear the selection; "-3" has to be in
      // the list for this step to choose a zone.
      zone->setCurrentIndex(zone->findText(QStringLiteral("-3")));
      qobject_cast<QAbstractButton*>(dialog.control(kr::ui::kConfirmButton))->click();
    }));
    QCOMPARE(seen.title, q(u"配置   C7PD   Boot:1046"));
    QCOMPARE(seen.size, QSize(kr::ui::kSettingsWindowWidth, kr::ui::kSettingsWindowHeight));
    QVERIFY(!seen.mainWindowEnabled);
    QCOMPARE(seen.labels.size(), 16);
    QVERIFY(!seen.band16);
    const QStringList first = {q(u"X1頻段10.500~10.550"), q(u"X2頻段"), q(u"K頻段")};
    for (int n = 0; n < 16; ++n) {
      // The first three labels are spelled out; from there the number counts within the TFS group,
      // so n = 3 is TFS1 and n = 15 is TFS13.
      QCOMPARE(seen.labels[n], n < 3 ? first[n] : q(u"TFS") + QString::number(n - 2) + q(u"頻段"));
      QCOMPARE(seen.checked[static_cast<std::size_t>(n)], n == 0 || n == 15);
      // Seven boxes to a column. For n = 9 the column is 1 and the row 2, which gives x = 20 + 190
      // = 210 and y = 15 + 70 = 85.
      QCOMPARE(seen.places[static_cast<std::size_t>(n)],
               QRect(20 + 190 * (n / 7), 15 + 35 * (n % 7), 180, 20));
    }
    QVERIFY2(seen.bandsScroll, "bands past the second column are reached by scrolling");
    QVERIFY(seen.visibleHidden.empty());
    QCOMPARE(seen.zoneLabel, q(u"時區-12~11"));
    // -12 to 11 with zero included: 12 + 1 + 11 = 24 entries.
    QCOMPARE(seen.zoneCount, 24);
    QCOMPARE(seen.zoneText, QStringLiteral("8"));
    QCOMPARE(seen.apn, QStringLiteral("apn"));

    QCOMPARE(boxes.seen().size(), std::size_t{1});
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kConfiguredMessage));
    QCOMPARE(boxes.seen()[0].title, q(kr::ui::kSettingsCaption));
    QVERIFY(fixture.window().isEnabled());
    QVERIFY(!configureEnabledDuringTheBox);
    QVERIFY(kr::test::waitFor([&] { return fixture.enabled(kr::ui::kConfigureButton); }));
    // Starts from the same maker with only the user's three changes applied. Band 15 was left
    // alone and must still be on, and all the untouched bytes must come back as they were.
    const std::vector<std::uint8_t> expected = sixteenBands(-3).band(0, false).band(14, true).sealedBytes();
    QVERIFY(settingsOf(fixture) == expected);
  }

  void timeZoneOutsideTheListIsStoredAsZero() {
    // 12 is one past the end of the list, whose last entry is 11.
    WindowFixture fixture("", flashWith(sixteenBands(12)));
    QVERIFY(fixture.show());
    BoxAnswerer boxes;
    Seen seen;
    QVERIFY(configure(fixture, [&](kr::gui::SettingsDialog& dialog) {
      seen = look(dialog, fixture);
      qobject_cast<QAbstractButton*>(dialog.control(kr::ui::kConfirmButton))->click();
    }));
    // The dialog shows an empty choice rather than the nearest zone. Confirming without touching
    // it stores zone 0 and keeps the bands.
    QCOMPARE(seen.zoneIndex, -1);
    QCOMPARE(seen.zoneText, QString());
    QCOMPARE(boxes.seen().size(), std::size_t{1});
    QVERIFY(settingsOf(fixture) == sixteenBands(0).sealedBytes());
  }

  void closeBoxChangesNothing() {
    WindowFixture fixture("", flashWith(sixteenBands(8)));
    QVERIFY(fixture.show());
    BoxAnswerer boxes;
    // Counted after the window is up, so the commands of the connection are left out and any
    // command caused by the dialog would show.
    const std::size_t commandsBefore = fixture.device().commands().size();
    QVERIFY(configure(fixture, [&](kr::gui::SettingsDialog& dialog) {
      // A change is made first, so that closing has something to discard.
      qobject_cast<QAbstractButton*>(dialog.control(100))->click();
      dialog.close();
    }));
    QVERIFY(fixture.window().isEnabled());
    QVERIFY(boxes.seen().empty());
    QCOMPARE(fixture.device().commands().size(), commandsBefore);
    QVERIFY(settingsOf(fixture) == sixteenBands(8).sealedBytes());
  }

  // A file device is a folder: `veltrix --disk DIR --vendor TEXT` connects it in place of the scan,
  // and its settings go into its "set.dat".
  void fileDeviceNamedOnTheCommandLine() {
    kr::test::TempDir root;
    kr::test::writeFile(root / "upbuf.dat", std::string(5, '\xFF'));
    // The same sealed block that the other tests place in flash is the whole content of set.dat
    // here.
    const std::vector<std::uint8_t> settings = sixteenBands(8).sealedBytes();
    kr::test::writeFile(root / "set.dat", std::string(settings.begin(), settings.end()));
    for (const char* name : {"oled.dat", "voice.dat", "radar.dat", "data.dat"})
      kr::test::writeFile(root / name, std::string(16, '\0'));
    // Set before the startup and the program, and removed at the end because the environment is
    // shared by the whole test process.
    setenv(kr::ui::kVersionUrlVariable, "", 1);
    KR_Ui_startup();
    kr::gui::ProgramOptions options;
    options.disk.root = root.path().string();
    options.disk.vendor = "JL  DEVI";
    kr::gui::Program program(options);
    QVERIFY(program.ready());
    program.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
    QVERIFY(program.updater().connected());
    QCOMPARE(program.updater().machine()->kind, KR_MACHINE_KIND_DISK);
    QVERIFY(program.window().control(kr::ui::kConfigureButton)->isVisible());
    BoxAnswerer boxes;
    // The same steps as configure(), which takes a WindowFixture and so can't drive a Program.
    kr::test::OnceShown<kr::gui::SettingsDialog> shown([](kr::gui::SettingsDialog& dialog) {
      qobject_cast<QAbstractButton*>(dialog.control(101))->click();
      qobject_cast<QAbstractButton*>(dialog.control(kr::ui::kConfirmButton))->click();
    });
    qobject_cast<QAbstractButton*>(program.window().control(kr::ui::kConfigureButton))->click();
    QVERIFY(kr::test::waitFor([&] { return shown.acted() && !program.window().configurationUnderWay(); }));
    QCOMPARE(boxes.seen().size(), std::size_t{1});
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kConfiguredMessage));
    // Band 1 is off in sixteenBands(), so the one click turns it on; bands 0 and 15 keep their
    // state.
    const std::vector<std::uint8_t> expected = sixteenBands(8).band(1, true).sealedBytes();
    QVERIFY(kr::test::readFile(root / "set.dat") == std::string(expected.begin(), expected.end()));
    unsetenv(kr::ui::kVersionUrlVariable);
  }
};

// Q_OBJECT is used in a .cpp file, so the moc file must be included below, after the class it
// describes.
KR_GUI_TEST(SettingsWindowTest);

#include "settings_window_test.moc"

// The program's command line, and its simulated flash saved at exit.
#include "app/gui/program.h"

#include <QTest>

#include "gui_test_registry.h"
#include "window_fixture.h"

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QString>("flash");
    QTest::addColumn<uint>("boot");
    QTest::addColumn<bool>("help");
    const uint standard = kr::sim::SimHidDevice::Options{}.bootVersion;
    QTest::newRow("none") << QStringList{} << true << false << "" << standard << false;
    QTest::newRow("simulate") << QStringList{"--simulate"} << true << true << "" << standard << false;
    QTest::newRow("simulate with flash and boot version")
        << QStringList{"--simulate", "--sim-flash", "f.bin", "--sim-boot-version", "1200"} << true << true
        << "f.bin" << 1200u << false;
    QTest::newRow("flash without simulate")
        << QStringList{"--sim-flash", "f.bin"} << false << false << "" << standard << false;
    QTest::newRow("boot version not a number") << QStringList{"--simulate", "--sim-boot-version", "new"}
                                               << false << false << "" << standard << false;
    QTest::newRow("stray argument") << QStringList{"f.dkr"} << false << false << "" << standard << false;
    QTest::newRow("unknown option") << QStringList{"--fast"} << false << false << "" << standard << false;
    QTest::newRow("help") << QStringList{"--help"} << false << false << "" << standard << true;
    QTest::newRow("device node") << QStringList{"--device", "/dev/hidraw9"} << true << false << "" << standard
                                 << false;
    QTest::newRow("disk folder") << QStringList{"--disk", "/media/x", "--vendor", "JL  DEVI"} << true << false
                                 << "" << standard << false;
    QTest::newRow("simulated disk") << QStringList{"--simulate-disk", "WL82AB12", "--sim-flash", "d.bin"}
                                    << true << false << "d.bin" << standard << false;
    QTest::newRow("vendor without a disk")
        << QStringList{"--vendor", "JL  DEVI"} << false << false << "" << standard << false;
    QTest::newRow("device and simulate")
        << QStringList{"--device", "/dev/hidraw9", "--simulate"} << false << false << "" << standard << false;
    QTest::newRow("simulated disk without its flash")
        << QStringList{"--simulate-disk", "WL82AB12"} << false << false << "" << standard << false;
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(bool, simulate);
    QFETCH(QString, flash);
    QFETCH(uint, boot);
    QFETCH(bool, help);
    QString error;
    bool helpAsked = true;
    const auto options = kr::gui::parseProgramOptions(QStringList{"veltrix"} + arguments, &error, &helpAsked);
    QCOMPARE(options.has_value(), accepted);
    QCOMPARE(helpAsked, help);
    if (!accepted) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QCOMPARE(options->simulate, simulate);
    QCOMPARE(QString::fromStdString(options->simFlash), flash);
    QCOMPARE(options->simBootVersion, boot);
  }

  void flashIsSavedAtExitAndThePackageOptionFillsThePath() {
    kr::test::WindowFixture fixture("");
    QVERIFY(fixture.show());
    fixture.device().flash()[0x1234] = 0x5A;
    QVERIFY(fixture.program().finish());
    const std::string saved = kr::test::readFile(fixture.scratch() / "flash.bin");
    QCOMPARE(saved.size(), fixture.device().flash().size());
    QCOMPARE(static_cast<unsigned char>(saved[0x1234]), 0x5Au);

    kr::gui::ProgramOptions options;
    options.simulate = true;
    options.package = (fixture.scratch() / "demo.dkr").string();
    kr::gui::Program program(options);
    program.show();
    QCOMPARE(QString::fromStdU16String(program.window().controlText(kr::ui::kPackagePathEdit)),
             QString::fromStdString(options.package));
  }
};

KR_GUI_TEST(ProgramTest);

#include "program_test.moc"

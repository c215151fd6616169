// The program's command line, its simulated flash saved at exit, and the question it asks from the
// run's thread before an untrusted chip maker's program runs (naming the program, its size and
// digest, with 是 and 否).
#include <QTest>
#include <cstdlib>
#include <thread>

#include "app/gui/qt_program.h"
#include "device/machine.h"
#include "device/program_trust.h"
#include "foundation/digest.h"
#include "gui_test_registry.h"
#include "window_driver.h"
#include "window_fixture.h"

// Drives the program through its public entry points: the option parser, the Program object built
// from options, and the trust check that a run makes for a chip maker's program. Slots whose names
// end in _data supply rows to the slot of the same name. QVERIFY and QCOMPARE return from the slot
// on failure, so later lines may rely on what earlier ones checked. The consent test is the one
// that needs two threads: a worker makes the blocking call while the test's own thread stays free
// to show and answer the boxes.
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
    QTest::addColumn<uint>("reportUs");
    // Taken from the simulated device's own defaults, so the rows follow a change of that default.
    const uint standard = kr::sim::SimHidDevice::Options{}.bootVersion;
    // A simulated link is paced like a real one unless the command line says otherwise.
    const uint paced = kr::sim::kRealReportMicroseconds;
    // For rows with accepted false, commandLine() compares only accepted and help; their simulate,
    // flash, boot and pace values are placeholders.
    QTest::newRow("none") << QStringList{} << true << false << "" << standard << false << paced;
    QTest::newRow("simulate") << QStringList{"--simulate"} << true << true << "" << standard << false
                              << paced;
    QTest::newRow("simulate with flash and boot version")
        << QStringList{"--simulate", "--sim-flash", "f.bin", "--sim-boot-version", "1200"} << true << true
        << "f.bin" << 1200u << false << paced;
    QTest::newRow("simulate without pacing")
        << QStringList{"--simulate", "--sim-report-us", "0"} << true << true << "" << standard << false << 0u;
    QTest::newRow("simulate at another pace") << QStringList{"--simulate", "--sim-report-us", "1000"} << true
                                              << true << "" << standard << false << 1000u;
    // 2000000 microseconds would be two seconds for each report, which the parser refuses rather
    // than clamps.
    QTest::newRow("pace slower than any link") << QStringList{"--simulate", "--sim-report-us", "2000000"}
                                               << false << false << "" << standard << false << paced;
    QTest::newRow("negative pace") << QStringList{"--simulate", "--sim-report-us", "-1"} << false << false
                                   << "" << standard << false << paced;
    QTest::newRow("pace without a simulated device")
        << QStringList{"--sim-report-us", "0"} << false << false << "" << standard << false << paced;
    // The simulate column stands for the simulated HID device alone, so it stays false here
    // although a disk device is simulated; the pace option is accepted with either kind.
    QTest::newRow("pace of a simulated disk-mode device")
        << QStringList{"--simulate-disk", "koraltg", "--sim-flash", "d.bin", "--sim-report-us", "50"} << true
        << false << "d.bin" << standard << false << 50u;
    QTest::newRow("flash without simulate")
        << QStringList{"--sim-flash", "f.bin"} << false << false << "" << standard << false << paced;
    QTest::newRow("boot version not a number") << QStringList{"--simulate", "--sim-boot-version", "new"}
                                               << false << false << "" << standard << false << paced;
    QTest::newRow("stray argument") << QStringList{"f.dkr"} << false << false << "" << standard << false
                                    << paced;
    QTest::newRow("unknown option") << QStringList{"--fast"} << false << false << "" << standard << false
                                    << paced;
    QTest::newRow("help") << QStringList{"--help"} << false << false << "" << standard << true << paced;
    // Parsing does not open the node: the row is accepted whether or not such a node exists on the
    // machine.
    QTest::newRow("device node") << QStringList{"--device", "/dev/hidraw9"} << true << false << "" << standard
                                 << false << paced;
    // The vendor is one argument of eight characters, its two inner spaces included.
    QTest::newRow("disk folder") << QStringList{"--disk", "/media/x", "--vendor", "JL  DEVI"} << true << false
                                 << "" << standard << false << paced;
    QTest::newRow("simulated disk") << QStringList{"--simulate-disk", "WL82AB12", "--sim-flash", "d.bin"}
                                    << true << false << "d.bin" << standard << false << paced;
    QTest::newRow("vendor without a disk")
        << QStringList{"--vendor", "JL  DEVI"} << false << false << "" << standard << false << paced;
    // A real device and a simulated one exclude each other.
    QTest::newRow("device and simulate") << QStringList{"--device", "/dev/hidraw9", "--simulate"} << false
                                         << false << "" << standard << false << paced;
    QTest::newRow("simulated disk without its flash")
        << QStringList{"--simulate-disk", "WL82AB12"} << false << false << "" << standard << false << paced;
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(bool, simulate);
    QFETCH(QString, flash);
    QFETCH(uint, boot);
    QFETCH(bool, help);
    QFETCH(uint, reportUs);
    QString error;
    // Starts as true so that the comparison below fails if the parser leaves the flag unwritten
    // for an ordinary command line.
    bool helpAsked = true;
    // The parser expects the program's name as the first argument, as in argv.
    const auto options = kr::gui::parseProgramOptions(QStringList{"veltrix"} + arguments, &error, &helpAsked);
    QCOMPARE(options.has_value(), accepted);
    QCOMPARE(helpAsked, help);
    // The help row ends here too: it yields no options, yet the text must not be empty.
    if (!accepted) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QCOMPARE(options->simulate, simulate);
    QCOMPARE(QString::fromStdString(options->simFlash), flash);
    QCOMPARE(options->simBootVersion, boot);
    QCOMPARE(options->reportMicroseconds(), reportUs);
    // Rows that name a flash file skip this step, so no device is built over f.bin.
    if (simulate && flash.isEmpty()) {
      // The simulated device that the program makes of them takes that pace.
      kr::cli::DeviceChoice choice("veltrix", *options);
      QVERIFY(choice.simulatedHid() != nullptr);
      QCOMPARE(choice.simulatedHid()->options().reportMicroseconds, reportUs);
    }
  }

  // Changes one byte of the simulated flash, finishes the program and looks for that byte in
  // flash.bin. A second program, built from options directly, then shows that a package path given
  // at the start reaches the path field.
  void flashIsSavedAtExitAndThePackageOptionFillsThePath() {
    kr::test::WindowFixture fixture("");
    QVERIFY(fixture.show());
    fixture.device().flash()[0x1234] = 0x5A;
    QVERIFY(fixture.program().finish());
    const std::string saved = kr::test::readFile(fixture.scratch() / "flash.bin");
    // The equal size also guarantees that offset 0x1234 exists in the saved file before it is
    // read.
    QCOMPARE(saved.size(), fixture.device().flash().size());
    QCOMPARE(static_cast<unsigned char>(saved[0x1234]), 0x5Au);

    kr::gui::ProgramOptions options;
    options.simulate = true;
    options.simReportMicroseconds = 0;
    options.package = (fixture.scratch() / "demo.dkr").string();
    kr::gui::Program program(options);
    program.show();
    QCOMPARE(QString::fromStdU16String(program.window().controlText(kr::ui::kPackagePathEdit)),
             QString::fromStdString(options.package));
  }

  // main() ends with status 3 for a device that cannot be used: a node that is no HID interface
  // never reaches the HID channel, and the problem names it and says why.
  void nodeThatIsNoHidInterfaceIsUnusable_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("reason");
    QTest::newRow("null device") << "/dev/null"
                                 << "not a HID device node";
    QTest::newRow("zero device") << "/dev/zero"
                                 << "not a HID device node";
    QTest::newRow("missing") << "/no/such/hidraw0"
                             << "No such file or directory";
  }

  // Construction succeeds even with an unusable node; the failure is read afterwards from ready(),
  // deviceUnusable() and problem(). The two /dev rows exist but are no HID nodes, while the
  // missing one carries the system's own error text.
  void nodeThatIsNoHidInterfaceIsUnusable() {
    QFETCH(QString, node);
    QFETCH(QString, reason);
    kr::gui::ProgramOptions options;
    options.device = node.toStdString();
    kr::gui::Program program(options);
    QVERIFY(!program.ready());
    QVERIFY(program.deviceUnusable());
    QVERIFY2(program.problem().contains(node), qPrintable(program.problem()));
    QVERIFY2(program.problem().contains(reason), qPrintable(program.problem()));
  }

  // The answer travels as an int because the column is declared so, and is cast back to a button
  // in the test. No is expected to end with result 0 after one box and nothing remembered; Yes
  // with result 1 after two boxes and the digest in the user's list.
  void untrustedProgramIsAskedFor_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("no") << static_cast<int>(QMessageBox::No) << 0 << 1 << false;
    // Yes to running it, and yes to keeping it.
    QTest::newRow("yes") << static_cast<int>(QMessageBox::Yes) << 1 << 2 << true;
  }

  // Writes a 25-byte file as the program, so the question must contain 25 as well as the file's
  // name and digest. Both trust lists are redirected into the scratch folder before the worker
  // starts, which keeps the user's real configuration out of the result.
  void untrustedProgramIsAskedFor() {
    QFETCH(int, answer);
    QFETCH(int, allowed);
    QFETCH(int, boxes);
    QFETCH(bool, kept);
    kr::test::WindowFixture fixture("");
    QVERIFY(fixture.show());
    const auto scratch = [&](const char* name) { return std::filesystem::path(fixture.scratch() / name); };
    setenv("XDG_CONFIG_HOME", scratch("config").c_str(), 1);
    setenv("VELTRIX_TRUSTED_PROGRAMS", scratch("installed.txt").c_str(), 1);
    const std::string bytes = "a downloaded DownloadTool";
    kr::test::writeFile(scratch("DownloadTool.exe"), bytes);
    const std::string digest = KR_Sha256_hex(KR_Sha256_ofBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));

    // Set up before the worker starts, so that the first box already finds its answer. The same
    // button is used for each box, hence two times Yes in the second row.
    kr::test::BoxAnswerer answerer;
    answerer.answerWith(static_cast<QMessageBox::StandardButton>(answer));
    // The call is expected to give 0 or 1, so -1 marks a call that has not returned.
    int result = -1;
    const std::u16string path = (scratch("DownloadTool.exe")).u16string();
    // The call blocks until the question is answered on this thread. Joining here at once would
    // deadlock: the window could no longer show the box that the worker waits for.
    std::thread run(
        [&] { result = KR_Trust_allowProgram(fixture.updater().machine(), path.c_str(), nullptr); });
    // Both waits are stored instead of verified on the spot: an early return would destroy a
    // joinable std::thread, and that terminates the process.
    const bool asked = answerer.waitForBoxes(static_cast<std::size_t>(boxes));
    const bool ended = kr::test::waitFor([&] { return result != -1; });
    // A run still waiting for an answer is not joined: the failure below is the news.
    if (ended) {
      run.join();
    } else {
      run.detach();
    }
    // Done before the first check that can return, so a failure does not leave the redirected
    // paths to the tests that follow.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VELTRIX_TRUSTED_PROGRAMS");
    QVERIFY(ended && asked);
    QCOMPARE(result, allowed);
    const kr::test::SeenBox& first = answerer.seen().front();
    QVERIFY(first.text.contains(QStringLiteral("DownloadTool.exe")));
    QVERIFY(first.text.contains(QString::number(bytes.size())));
    QVERIFY(first.text.contains(QString::fromStdString(digest)));
    // The list of kept programs lies under the redirected configuration folder; finding the digest
    // there shows that the second Yes was stored.
    const std::string list = kr::test::readFile(scratch("config") / "veltrix" / "trusted-programs.txt");
    QCOMPARE(list.find(digest) != std::string::npos, kept);
    // The parentheses around the list keep the macro from splitting it at its comma.
    QCOMPARE(first.buttons, (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
  }
};

KR_GUI_TEST(ProgramTest);

#include "program_test.moc"

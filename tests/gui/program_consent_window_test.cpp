// The window asks before an untrusted chip maker's program runs: a question naming the program,
// its size and digest with 是 and 否, asked from the run's thread and answered on the window's.
#include <QTest>
#include <cstdlib>
#include <thread>

#include "device/machine.h"
#include "device/program_trust.h"
#include "foundation/digest.h"
#include "gui_test_registry.h"
#include "window_driver.h"
#include "window_fixture.h"

class ProgramConsentWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void answers_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("no") << static_cast<int>(QMessageBox::No) << 0 << 1 << false;
    // Yes to running it, and yes to keeping it.
    QTest::newRow("yes") << static_cast<int>(QMessageBox::Yes) << 1 << 2 << true;
  }

  void answers() {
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

    kr::test::BoxAnswerer answerer;
    answerer.answerWith(static_cast<QMessageBox::StandardButton>(answer));
    int result = -1;
    const std::u16string path = (scratch("DownloadTool.exe")).u16string();
    std::thread run(
        [&] { result = KR_Trust_allowProgram(fixture.updater().machine(), path.c_str(), nullptr); });
    const bool asked = answerer.waitForBoxes(static_cast<std::size_t>(boxes));
    const bool ended = kr::test::waitFor([&] { return result != -1; });
    // A run still waiting for an answer is not joined: the failure below is the news.
    if (ended) {
      run.join();
    } else {
      run.detach();
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VELTRIX_TRUSTED_PROGRAMS");
    QVERIFY(ended && asked);
    QCOMPARE(result, allowed);
    const kr::test::SeenBox& first = answerer.seen().front();
    QVERIFY(first.text.contains(QStringLiteral("DownloadTool.exe")));
    QVERIFY(first.text.contains(QString::number(bytes.size())));
    QVERIFY(first.text.contains(QString::fromStdString(digest)));
    const std::string list = kr::test::readFile(scratch("config") / "veltrix" / "trusted-programs.txt");
    QCOMPARE(list.find(digest) != std::string::npos, kept);
    QCOMPARE(first.buttons, (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
  }
};

KR_GUI_TEST(ProgramConsentWindowTest);

#include "program_consent_window_test.moc"

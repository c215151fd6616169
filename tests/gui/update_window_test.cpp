// Update runs through the real window: the package picked in the open dialog, "更新" pressed and
// the box answered, against the simulated device; every outcome message with its code; the close
// box while a run writes and while it downloads; the download caption from a throttled loopback
// server; a device that goes away in the middle of a run; a dropped package.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "device/hid/link.h"
#include "device/plan.h"
#include "device_event.h"
#include "gui_test_registry.h"
#include "sample_package.h"
#include "ui/update_run.h"
#include "window_fixture.h"

namespace {

using kr::test::BoxAnswerer;
using kr::test::SampleOptions;
using kr::test::WindowFixture;

QString q(const char16_t* text) {
  return QString::fromUtf16(text);
}

// The flash that the same package leaves in a fresh blank device when the front object runs it
// without a window: what the planner and the writer decide.
std::vector<std::uint8_t> headlessFlash(const std::string& package) {
  // Locals are destroyed in reverse order: the updater goes first, then the backend, then the
  // device.
  kr::sim::SimHidDevice device;
  kr::sim::SimHidBackend backend;
  backend.add(device);
  kr::ui::Updater updater;
  kr::ui::UpdateRequest request;
  request.packagePath = kr::platform::fromNativePath(package);
  // An empty vector stands for either failure, to connect or to update. Callers must check for it
  // before comparing, as fullUpdateThroughTheWindow() does.
  if (!updater.connectNamed(device.options().path.c_str())) return {};
  if (updater.update(request, nullptr).resultCode != 0) return {};
  return device.flash();
}

// How many commands into a run of the package on a blank device its first write comes.
std::size_t firstWriteOffset(const std::string& package) {
  // Finds the offset by a trial run on a device of its own, so the device under test is not
  // touched. The result fits another device only if that one is sent the same commands.
  kr::sim::SimHidDevice device;
  kr::sim::SimHidBackend backend;
  backend.add(device);
  kr::ui::Updater updater;
  kr::ui::UpdateRequest request;
  request.packagePath = kr::platform::fromNativePath(package);
  if (!updater.connectNamed(device.options().path.c_str())) return 0;
  // Commands sent while connecting are already in the list and must not count. If connecting took
  // 12 and the first write sits at index 40, the result is 28.
  const std::size_t before = device.commands().size();
  updater.update(request, nullptr);
  for (std::size_t i = before; i < device.commands().size(); ++i) {
    if (device.commands()[i].code == HID_CMD_WRITE) return i - before;
  }
  // 0 means that connecting failed or no write was found. The caller takes it as a failure.
  return 0;
}

// Picks `path` in the open dialog as soon as it shows.
class DialogAnswerer {
 public:
  // The press that opens the dialog returns only after the dialog has ended, so the answer has to
  // come from a timer that fires inside the dialog's own event loop. The answerer must therefore
  // be created before the press.
  explicit DialogAnswerer(QString path) : path_(std::move(path)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = kr::test::shownWindow<QFileDialog>();
      if (dialog == nullptr) return;
      filters_ = dialog->nameFilters();
      // As a user does: the folder, then the name typed into the dialog's name field.
      const QFileInfo file(path_);
      dialog->setDirectory(file.absolutePath());
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name == nullptr) return;
      name->setText(file.fileName());
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
      // file dialog's own checks still run.
      static_cast<QDialog*>(dialog)->accept();
      // A dialog that is still visible did not take the name. answered_ then stays false and the
      // next tick tries again.
      if (dialog->isVisible()) return;
      answered_ = true;
    });
    // The timer keeps running after an answer, so any later file dialog would be answered too
    // while this object lives. The test keeps it in a block of its own for that reason.
    timer_.start(20);
  }
  bool answered() const { return answered_; }
  QStringList filters() const { return filters_; }

 private:
  QString path_;
  QTimer timer_;
  QStringList filters_;
  bool answered_ = false;
};

// The selection windows' stand-in for a test that must keep a run inside its writing span: the
// request waits until the test lets it go, then is cancelled.
class HeldSelections : public kr::ui::SelectionView {
 public:
  kr::ui::SelectionOutcome selectProvinces(UpdatePlan&, const UpdatePackage&) override { return hold(); }
  kr::ui::SelectionOutcome selectData(UpdatePlan&, const UpdatePackage&) override { return hold(); }
  // Called by the test's thread while the run's thread sits in hold(), so the flags are read and
  // written under the lock.
  bool waiting() {
    std::lock_guard guard(lock_);
    return waiting_;
  }
  void letGo() {
    std::lock_guard guard(lock_);
    // open_ is never set back. A letGo() that comes before the request is not lost, and later
    // requests pass straight through.
    open_ = true;
    changed_.notify_all();
  }

 private:
  kr::ui::SelectionOutcome hold() {
    // A unique_lock because wait() has to release the mutex while it blocks; otherwise waiting()
    // and letGo() could not get in.
    std::unique_lock guard(lock_);
    waiting_ = true;
    // The predicate covers spurious wake-ups and a letGo() that came first, in which case there is
    // no wait at all.
    changed_.wait(guard, [this] { return open_; });
    waiting_ = false;
    return kr::ui::SelectionOutcome::kCancelled;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

}  // namespace

// Tests that need a connected device wait for the title before they act, and the signal spy is
// made before the press, so that a run that ends quickly is not missed.
class UpdateWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void fullUpdateThroughTheWindow() {
    kr::test::TempDir dir;
    const std::string package = (dir / "sample.dkr").string();
    {
      const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
      kr::test::writeFile(package, std::string(built.bytes.begin(), built.bytes.end()));
    }
    // Computed first, on a device that is gone again before the fixture sets up its own.
    const std::vector<std::uint8_t> expected = headlessFlash(package);
    QVERIFY(!expected.empty());
    {
      WindowFixture fixture("");
      QVERIFY(fixture.show());
      QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
      QVERIFY(fixture.enabled(kr::ui::kOpenButton));
      // A device alone is not enough for an update: the button becomes enabled only once a package
      // is chosen.
      QVERIFY(!fixture.enabled(kr::ui::kUpdateButton));

      {
        DialogAnswerer dialog(QString::fromStdString(package));
        fixture.press(kr::ui::kOpenButton);
        // No wait is needed, because press() comes back after the dialog has closed.
        QVERIFY(dialog.answered());
        QCOMPARE(dialog.filters(), QStringList({"dkr file (*.dkr)", "All file (*.*)"}));
      }
      QCOMPARE(fixture.text(kr::ui::kPackagePathEdit), QString::fromStdString(package));
      QVERIFY(fixture.enabled(kr::ui::kUpdateButton));

      BoxAnswerer boxes;
      QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
      fixture.press(kr::ui::kUpdateButton);
      // The press returns while the run is still going, and both buttons must be locked from that
      // moment, so this is checked before the event loop is given time.
      QVERIFY(!fixture.enabled(kr::ui::kUpdateButton));
      QVERIFY(!fixture.enabled(kr::ui::kOpenButton));
      // The wait runs the event loop, in which the box appears and is answered; the run does not
      // finish without that answer.
      QVERIFY(finished.wait(30000));
      QCOMPARE(boxes.seen().size(), std::size_t(1));
      QCOMPARE(boxes.seen()[0].text, q(kr::ui::kUpdateSucceededMessage));
      QCOMPARE(boxes.seen()[0].title, q(kr::ui::kSuccessCaption));
      QCOMPARE(boxes.seen()[0].icon, QMessageBox::Information);
      QCOMPARE(boxes.seen()[0].buttons, QStringList{q(kr::ui::kOkCaption)});
      QCOMPARE(fixture.text(kr::ui::kProgressGroup), q(kr::ui::kUpdateSucceededMessage));
      QVERIFY(fixture.enabled(kr::ui::kUpdateButton));
      QVERIFY(fixture.enabled(kr::ui::kOpenButton));
      auto* bar = qobject_cast<QProgressBar*>(fixture.control(kr::ui::kProgressBar));
      QCOMPARE(bar->value(), bar->maximum());

      // The flash is what the planner and the writer make of the package, and the image file got it.
      QVERIFY(fixture.device().flash() == expected);
      const std::string saved = kr::test::readFile(fixture.scratch() / "flash.bin");
      // char may be signed, so a byte 0xFF would read as -1 and never equal 255; hence the cast.
      // Giving both end iterators makes a difference in length count as a mismatch.
      QVERIFY(std::equal(saved.begin(), saved.end(), expected.begin(), expected.end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
  }

  void outcomeMessages_data() {
    // The column holds a short key. outcomeMessages() turns it into the package, the expected
    // message and the expected code.
    QTest::addColumn<QString>("what");
    QTest::newRow("no package") << "none";
    QTest::newRow("unreadable package") << "missing";
    QTest::newRow("another edition's package") << "other";
    QTest::newRow("no boot image") << "noBoot";
    QTest::newRow("no voice") << "noVoice";
    QTest::newRow("too large") << "tooLarge";
    QTest::newRow("device refuses a write") << "writeFails";
  }

  void outcomeMessages() {
    QFETCH(QString, what);
    kr::test::TempDir served;
    std::unique_ptr<kr::test::LoopbackServer> server;
    std::string versionUrl;
    if (what == "none") {
      // Only the date line. In the download test a second line with the package address follows,
      // and that is what is left out here.
      kr::test::writeFile(served / "AutoUpdate.txt", "20240501\n");
      server =
          std::make_unique<kr::test::LoopbackServer>(kr::test::LoopbackServer::Mode::kStatic, served.path());
      QVERIFY(server->listening());
      versionUrl = server->url("AutoUpdate.txt");
    }
    WindowFixture fixture(versionUrl);
    QVERIFY(fixture.show());
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
    // In this row the button is enabled by the version check, which finishes on its own time after
    // the connection.
    if (what == "none") QVERIFY(kr::test::waitFor([&] { return fixture.enabled(kr::ui::kUpdateButton); }));
    SampleOptions options;
    std::u16string message;
    // Stays 0 for the rows whose message carries no number; the others set the code they expect.
    int code = 0;
    std::string path;
    if (what == "none") {
      // A version text without a package line enables "更新" with nothing to take.
      message = kr::ui::kNoPackageMessage;
    } else if (what == "missing") {
      path = (fixture.scratch() / "missing.dkr").string();
      message = kr::ui::kWrongPackageMessage;
    } else if (what == "other") {
      auto content = kr::test::samplePackage(options);
      // Cleared first, since the 7 letters copied next replace only the start of the id and the
      // rest of the old one would remain behind them.
      content.clientId.fill(0);
      std::memcpy(content.clientId.data(), "Another", 7);
      path = fixture.writePackage(content);
      message = kr::ui::kWrongPackageMessage;
    } else if (what == "writeFails") {
      path = fixture.writePackage(kr::test::samplePackage(options));
      // The trial run tells which command of the run is the first write, so the fault hits a write
      // and not one of the commands before it.
      const std::size_t offset = firstWriteOffset(path);
      QVERIFY(offset != 0);
      fixture.device().injectFault(kr::sim::HidFault::badStatus, offset);
      message = kr::ui::kUpdateFailedMessage;
    } else {
      if (what == "noBoot") {
        options.boot = false;
        message = kr::ui::kWrongPackageMessage;
        code = KR_PLAN_NO_BOOT;
      } else if (what == "noVoice") {
        options.voice = false;
        message = kr::ui::kNoVoiceMessage;
        code = KR_PLAN_NO_VOICE;
      } else {
        // 9 shifted left by 20 is 9,437,184 bytes, 9 MiB of voice data.
        options.voiceSize = 9u << 20;
        message = kr::ui::kTooLargeMessage;
        code = KR_PLAN_TOO_LARGE;
      }
      path = fixture.writePackage(kr::test::samplePackage(options));
    }
    // The path is empty only in the "none" row, which must press the button with no package
    // chosen.
    if (!path.empty()) KR_Ui_choosePackage(fixture.updater(), kr::platform::fromNativePath(path));
    const auto flashBefore = fixture.device().flash();

    BoxAnswerer boxes;
    QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
    fixture.press(kr::ui::kUpdateButton);
    QVERIFY(finished.wait(30000));
    const kr::ui::UpdateOutcome outcome = fixture.updater().lastOutcome();
    // The code of a refused write isn't fixed by this test: any nonzero value will do, and it is
    // taken from the outcome so that the box can be checked for the same number.
    if (what == "writeFails") {
      QVERIFY(outcome.resultCode != 0);
      code = outcome.resultCode;
    }
    QCOMPARE(outcome.resultCode, code);
    QString expected = q(message.c_str());
    // A nonzero code follows the message after two spaces, so a code of 5 would give the message,
    // two spaces and "5".
    if (code != 0) expected += "  " + QString::number(code);
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(boxes.seen()[0].text, expected);
    QCOMPARE(boxes.seen()[0].title, QString::fromStdU16String(fixture.updater().titleBase()));
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen()[0].buttons, QStringList{q(kr::ui::kOkCaption)});
    QCOMPARE(fixture.text(kr::ui::kProgressGroup), q(kr::ui::kUpdateFailedMessage));
    // The other rows must fail before the first write. The refused write is left out, as that run
    // had already reached the writing.
    if (what != "writeFails") QVERIFY2(fixture.device().flash() == flashBefore, "nothing was written");
    QVERIFY(fixture.enabled(kr::ui::kOpenButton));
  }

  void closeIsRefusedWhileARunWrites() {
    WindowFixture fixture("");
    QVERIFY(fixture.show());
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
    // Too large for the device, with province packs: the run asks for the province map while it
    // holds the opened package.
    SampleOptions options;
    // The packs bring up the province question, which is where the run can be held. The excessive
    // size is a second barrier, should the run get past it.
    options.provincePacks = true;
    options.voiceSize = 9u << 20;
    KR_Ui_choosePackage(fixture.updater(),
                        kr::platform::fromNativePath(fixture.writePackage(kr::test::samplePackage(options))));
    HeldSelections held;
    fixture.updater().setSelections(&held);
    QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
    fixture.press(kr::ui::kUpdateButton);
    // Pressing is not enough: the run has to have reached the question, or the close below would
    // come too early to test anything.
    QVERIFY(kr::test::waitFor([&] { return held.waiting(); }));
    // 1 marks the span in which closing is refused. The download test reads 0 here and is allowed
    // to close.
    QCOMPARE(fixture.updater().updating(), 1);
    {
      BoxAnswerer boxes;
      // close() returns false when the window declines. The answerer lives only in this block, so
      // the refusal box is not counted among those that might follow.
      QVERIFY(!fixture.window().close());
      QCOMPARE(boxes.seen().size(), std::size_t(1));
      QCOMPARE(boxes.seen()[0].text, q(kr::ui::kCloseRefusedMessage));
      QCOMPARE(boxes.seen()[0].title, q(kr::ui::kSuccessCaption));
      QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    }
    QVERIFY(fixture.window().isVisible());
    BoxAnswerer none;
    // held is a local that the run is blocked in, so it must be released and the run seen to
    // finish before the test ends.
    held.letGo();
    QVERIFY(finished.wait(30000));
    QVERIFY2(none.seen().empty(), "a cancelled selection ends the run without a box");
    QCOMPARE(fixture.updater().updating(), 0);
    // Now the window may close.
    QVERIFY(fixture.window().close());
  }

  void downloadCaptionAndCloseDuringTheDownload() {
    kr::test::TempDir served;
    SampleOptions options;
    // 0x90000 is 589,824 bytes.
    options.voiceSize = 0x90000;  // some seconds at the throttled server's pace
    {
      const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
      kr::test::writeFile(served / "sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
    }
    kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kSlow, served.path());
    QVERIFY(server.listening());
    // Written after the server is created because its second line needs the address that the
    // server gives out. The folder is served live, so the file may be added now.
    kr::test::writeFile(served / "AutoUpdate.txt", "20240501\r\n" + server.url("sample.dkr") + "\r\n");

    WindowFixture fixture(server.url("AutoUpdate.txt"));
    QVERIFY(fixture.show());
    // The version check announces the package and enables "更新".
    QVERIFY(kr::test::waitFor([&] {
      return fixture.text(kr::ui::kNetworkVersionEdit).startsWith(q(kr::ui::kNetworkVersionLabel));
    }));
    QCOMPARE(
        fixture.text(kr::ui::kNetworkVersionEdit),
        q(kr::ui::kNetworkVersionLabel) + QString::fromStdU16String(kr::ui::networkVersionText(20240501)));
    QVERIFY(fixture.enabled(kr::ui::kUpdateButton));
    const auto flashBefore = fixture.device().flash();

    BoxAnswerer boxes;
    fixture.press(kr::ui::kUpdateButton);
    // Hours and minutes appear only when needed: 65 seconds left might read "下載進度：07.25%
    // 速度64.00Kb/s  剩餘時間1分鐘5秒". The percentage has two digits before the point, and the whole
    // remaining time is optional.
    const QRegularExpression caption(QStringLiteral(
        "^下載進度：\\d\\d\\.\\d\\d% 速度\\d+\\.\\d\\dKb/s  (剩餘時間(\\d+小時)?(\\d+分鐘)?\\d+秒)?$"));
    // Since the pattern also accepts a caption without the remaining time, the test waits for that
    // part to appear before it matches.
    QVERIFY(kr::test::waitFor([&] { return fixture.text(kr::ui::kProgressGroup).contains("剩餘時間"); }));
    QVERIFY2(caption.match(fixture.text(kr::ui::kProgressGroup)).hasMatch(),
             qPrintable(fixture.text(kr::ui::kProgressGroup)));
    QCOMPARE(fixture.updater().updating(), 0);

    // Closing during the download is allowed; the download stops and nothing is written.
    QVERIFY(fixture.window().close());
    QVERIFY(!fixture.window().isVisible());
    // Read straight after close() with no wait in between, so the run has to be over by the time
    // close() returns.
    QVERIFY(!fixture.window().runUnderWay());
    QVERIFY2(boxes.seen().empty(), "a closed window shows no box");
    QVERIFY(fixture.device().flash() == flashBefore);
  }

  void deviceGoneInTheMiddleOfARun() {
    WindowFixture fixture("");
    QVERIFY(fixture.show());
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
    KR_Ui_choosePackage(fixture.updater(),
                        kr::platform::fromNativePath(fixture.writePackage(kr::test::samplePackage({}))));
    // Armed once the connection is shown, so that the loss falls into the run and not into
    // connecting.
    fixture.device().disconnectAfterReports(300);
    // The system tells the window when the device has gone, as the device notifications do.
    BoxAnswerer boxes([&](QMessageBox&) {
      // The notice is sent while the failure box is up, that is, after the run has failed but
      // before it is reported as finished. The window has to cope with the two overlapping.
      KR_Ui_onDeviceChange(fixture.updater(), kr::test::hidEvent(false, fixture.device()));
    });
    QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
    fixture.press(kr::ui::kUpdateButton);
    QVERIFY(finished.wait(30000));
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    // Only the message and the two spaces are compared. The number after them depends on which
    // command was cut off.
    QVERIFY2(boxes.seen()[0].text.startsWith(q(kr::ui::kUpdateFailedMessage) + "  "),
             qPrintable(boxes.seen()[0].text));
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kNotConnectedTitle); }));
    // Once the device has gone, nothing that needs one may stay enabled, and the chosen package is
    // dropped as well.
    for (int id : {kr::ui::kOpenButton, kr::ui::kUpdateButton, kr::ui::kGpsOnlyCheck})
      QVERIFY2(!fixture.enabled(id), qPrintable(QString::number(id)));
    QCOMPARE(fixture.text(kr::ui::kPackagePathEdit), QString());
  }

  void droppedPackage() {
    // The second argument leaves the device unplugged at first; plugIn() below brings it in.
    WindowFixture fixture("", false);
    QVERIFY(fixture.show());
    const QString package = QString::fromStdString(fixture.writePackage(kr::test::samplePackage({})));
    auto drop = [&](const QString& path) {
      // As a drag from a file manager arrives: it enters the window, then drops.
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(path)});
      QDragEnterEvent enter(QPoint(350, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      // sendEvent() delivers at once and returns after the handler, so the data on the stack
      // outlives its use and the accepted state can be read right away.
      QApplication::sendEvent(&fixture.window(), &enter);
      QDropEvent event(QPointF(350, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&fixture.window(), &event);
      // Both steps have to be accepted: a window that welcomes the drag but refuses the drop
      // counts as a refusal.
      return enter.isAccepted() && event.isAccepted();
    };
    // No device: the open button is disabled and a drop is refused.
    QVERIFY(!drop(package));
    QCOMPARE(fixture.text(kr::ui::kPackagePathEdit), QString());

    fixture.device().plugIn();
    // The device must be present before the notice is sent, since the window is to connect to it
    // in response.
    KR_Ui_onDeviceChange(fixture.updater(), kr::test::hidEvent(true, fixture.device()));
    QVERIFY(kr::test::waitFor([&] { return fixture.enabled(kr::ui::kOpenButton); }));
    // The path now ends in ".dkr.txt" and no such file was written. The refusal must also leave
    // the path field empty.
    QVERIFY(!drop(package + ".txt"));
    QCOMPARE(fixture.text(kr::ui::kPackagePathEdit), QString());
    QVERIFY(drop(package));
    // A dropped package has the same effect as one picked in the dialog: the path is shown and the
    // update button is enabled.
    QCOMPARE(fixture.text(kr::ui::kPackagePathEdit), package);
    QVERIFY(fixture.enabled(kr::ui::kUpdateButton));
  }
};

KR_GUI_TEST(UpdateWindowTest);

#include "update_window_test.moc"

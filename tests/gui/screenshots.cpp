// gui_screenshots DIR VERSION_URL: renders the main window in its states into DIR as PNG files,
// title bar and message boxes included, as the screen shows them. Run by scripts/screenshots
// under Xvfb with a window manager; VERSION_URL serves the version text of the "connected" state.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "app/gui/icon.h"
#include "app/gui/settings_window.h"
#include "device/disk_scan.h"
#include "platform/clock.h"
#include "sample_package.h"
#include "settings_block.h"
#include "ui/download_progress.h"
#include "ui/main_window.h"
#include "ui/update_run.h"
#include "window_fixture.h"

namespace {

using kr::gui::MainWindow;

QString gOut;
int gFailures = 0;

// The screen's pixels under the window's frame, and under a box shown over it.
void shoot(QWidget& window, const QString& name, QWidget* box = nullptr) {
  QTest::qWait(400);  // the window manager draws the frame in its own time
  QRect area = window.frameGeometry();
  if (box != nullptr) area = area.united(box->frameGeometry());
  area.adjust(-4, -4, 4, 4);
  const QPixmap shot =
      QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = gOut + "/" + name + ".png";
  if (!shot.save(file)) {
    std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
    ++gFailures;
    return;
  }
  std::printf("%s\n", file.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kr::gui::programIcon());
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_screenshots DIR VERSION_URL\n");
    return 2;
  }
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);
  {
    kr::test::WindowFixture fixture(argv[2], false);
    MainWindow& window = fixture.window();
    kr::ui::Updater& updater = fixture.updater();
    auto& device = fixture.device();

    if (!fixture.show()) return 1;
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kNotConnectedTitle); });
    shoot(window, "01-not-connected");

    updater.onDiskFound(KR_DISK_KIND_HID_MODE, u"/media/disk", u"");
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectingTitle); });
    shoot(window, "02-connecting");

    device.plugIn();
    KR_Ui_onDeviceChange(updater, {true, kr::platform::kGuidHid, device.options().path});
    KR_Ui_choosePackage(updater,
                        kr::platform::fromNativePath(fixture.writePackage(kr::test::samplePackage({}))));
    {
      kr::test::BoxAnswerer boxes([&](QMessageBox& box) { shoot(window, "05-success-box", &box); });
      fixture.press(kr::ui::kUpdateButton);
      boxes.waitForBoxes(1);
      window.waitForRun();
    }
    kr::test::waitFor([&] {
      const QString shown = fixture.text(kr::ui::kNetworkVersionEdit);
      return shown.startsWith(QString::fromUtf16(kr::ui::kNetworkVersionLabel)) ||
             shown == QString::fromUtf16(kr::ui::kVersionFailedText);
    });
    shoot(window, "03-connected");

    auto other = kr::test::samplePackage({});
    other.clientId.fill(0);
    std::memcpy(other.clientId.data(), "Another", 7);
    KR_Ui_choosePackage(updater, kr::platform::fromNativePath(fixture.writePackage(other, "other.dkr")));
    {
      kr::test::BoxAnswerer boxes([&](QMessageBox& box) { shoot(window, "06-failure-box", &box); });
      fixture.press(kr::ui::kUpdateButton);
      boxes.waitForBoxes(1);
      window.waitForRun();
    }

    // A write under way: the bar and the caption as the writers' progress draws them, 12.34%
    // after 125 seconds.
    UpdateProgress record{};
    const std::uint64_t now = kr::platform::tickMilliseconds();
    KR_Ui_writeProgress(&updater, &record, KR_PROGRESS_EVENT_START, 10000, now);
    KR_Ui_writeProgress(&updater, &record, 1, 1234, now - 125000);
    QTest::qWait(50);
    shoot(window, "04-updating");

    // A package download under way: 45.67% at 150 KiB/s with 65 seconds left.
    updater.view()->setProgressRange(0, 10000);
    updater.view()->setProgressPosition(4567);
    updater.view()->setText(kr::ui::kProgressGroup, kr::ui::downloadCaption(4567, 150 * 1024, 65));
    QTest::qWait(50);
    shoot(window, "07-downloading");
  }
  {
    // A build without a version-file URL: no network group, everything 70 higher.
    kr::test::WindowFixture fixture("");
    if (!fixture.show()) return 1;
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); });
    shoot(fixture.window(), "08-connected-without-url");
  }
  {
    // A device whose settings the window edits: the configure button, then its window with 16
    // bands (the last two drawn over the second column's first rows, as the layout places them).
    kr::test::SettingsBlockMaker settings;
    settings.count(kr::test::BandGroup::X, 2)
        .count(kr::test::BandGroup::K, 3)
        .count(kr::test::BandGroup::Ka, 1);
    settings.count(kr::test::BandGroup::Laser, 1)
        .count(kr::test::BandGroup::MtrCt, 2)
        .count(kr::test::BandGroup::TFS, 7);
    settings.range(0, 10500, 10550).range(1, 10575, 10600).range(2, 24050, 24250).range(3, 24100, 24150);
    settings.band(0, true).band(2, true).band(5, true).band(6, true).band(9, true).zoneInByte(8);
    const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "secret");
    kr::test::WindowFixture fixture("", kr::test::settingsDeviceFlash(settings.sealedBytes(), &modem));
    if (!fixture.show()) return 1;
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); });
    shoot(fixture.window(), "09-connected-with-settings");
    kr::test::OnceShown<kr::gui::SettingsDialog> shown([&](kr::gui::SettingsDialog& dialog) {
      shoot(dialog, "10-settings-window");
      dialog.close();
    });
    fixture.press(kr::ui::kConfigureButton);
    kr::test::waitFor([&] { return shown.acted() && !fixture.window().configurationUnderWay(); });
  }
  return gFailures == 0 ? 0 : 1;
}

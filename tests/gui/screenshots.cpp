// gui_screenshots DIR VERSION_URL MAP: renders the main window in its states, the data selection
// window (countries only and with voice sets) and the province window (over the map picture MAP,
// and without one) into DIR as PNG files, title bars and message boxes included, as the screen
// shows them. Run by scripts/screenshots under Xvfb with a window manager; VERSION_URL serves the
// version text of the "connected" state.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "app/gui/qt_check_list.h"
#include "app/gui/qt_data_window.h"
#include "app/gui/qt_icon.h"
#include "app/gui/qt_province_window.h"
#include "app/gui/qt_settings_window.h"
#include "device/disk_scan.h"
#include "device/hid/family.h"
#include "device_event.h"
#include "platform/clock.h"
#include "sample_package.h"
#include "settings_block.h"
#include "ui/check_list.h"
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

CountryPack country(const char* name2, const char* name3, std::uint32_t records) {
  CountryPack pack{};
  std::snprintf(pack.name2, sizeof pack.name2, "%s", name2);
  std::snprintf(pack.name3, sizeof pack.name3, "%s", name3);
  pack.recordCount = records;
  return pack;
}

NamedVoice voice(const char* name, std::uint32_t size) {
  NamedVoice v{};
  std::snprintf(v.name1, sizeof v.name1, "%s", name);
  std::snprintf(v.name2, sizeof v.name2, "%s", name);
  v.dataSize = size;
  return v;
}

void tick(kr::gui::CheckList& list, int index) {
  const QPoint at = list.visualItemRect(list.item(index)).center();
  if (list.current() != index) QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
}

// The title that the program veltrix shows, not this tool's own name.
void titleAsTheProgram(kr::test::WindowFixture& fixture) {
  fixture.updater().setTitleBase(
      kr::ui::buildTitleBase(QStringLiteral(KR_GUI_PROGRAM_NAME).toStdU16String()));
}

// The data selection window: the countries of a device with 300 KiB of room, and with voice sets.
void shootDataWindows() {
  CountryPack countries[] = {
      country("Vietnam", "Vi\xE1\xBB\x87t Nam", 4200),
      country("Thailand", "\xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB8\xB0\xE0\xB9\x80\xE0\xB8\x97\xE0\xB8\xA8", 5100),
      country("Malaysia", "Malaysia", 3600), country("Singapore", "Singapura", 700),
      country("South Korea", "\xED\x95\x9C\xEA\xB5\xAD", 9800)};
  NamedVoice voices[] = {voice("\xE6\x99\xAE\xE9\x80\x9A\xE8\xAF\x9D", 96000),
                         voice("\xE7\xB2\xA4\xE8\xAF\xAD", 88000), voice("English", 120000)};
  for (const bool withVoices : {false, true}) {
    kr::ui::DataRequest request;
    request.capacity = 300 * 1024;
    request.countries = countries;
    request.countryCount = 5;
    if (withVoices) request.voices = {&voices[0], &voices[1], &voices[2]};
    kr::ui::DataChoice choice;
    kr::ui::DataWindow logic(request, choice);
    kr::gui::DataSelectionWindow window(logic, nullptr);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) ++gFailures;
    auto& list = *window.list(kr::ui::kCountryList);
    tick(list, 0);
    tick(list, 3);
    if (withVoices) {
      tick(*window.list(kr::ui::kVoiceList), 0);
      shoot(window, "10-data-with-voices");
      // A country that does not fit beside the others: the tick is undone with the box.
      kr::test::BoxAnswerer boxes(
          [&](QMessageBox& box) { shoot(window, "11-data-over-capacity-box", &box); });
      tick(list, 4);
      boxes.waitForBoxes(1);
    } else {
      shoot(window, "09-data-countries");
    }
  }
}

// The province window over the map, with a few provinces ticked, its over-capacity box, and
// without a map.
void shootProvinceWindows(const QByteArray& map) {
  // Room for 2 MiB, most of it ticked: a four-digit total in the capacity text.
  kr::ui::ProvinceRequest request;
  request.capacity = 2048 * 1024;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i)
    request.sizes[i] = static_cast<std::uint32_t>(20000 + 7919 * ((i * 37) % 50));
  for (const int north : {0, 2, 8, 9, 6, 4, 5})  // 北京, 天津, 河北, 山西, 辽宁, 黑龙江, 吉林
    request.chosen[north] = 1;
  for (const bool withMap : {true, false}) {
    kr::ui::ProvinceRequest shown = request;
    if (withMap) {
      shown.map = reinterpret_cast<const std::uint8_t*>(map.constData());
      shown.mapSize = static_cast<std::uint32_t>(map.size());
    }
    kr::ui::ProvinceWindow logic(shown);
    kr::gui::ProvinceSelectionWindow window(logic, nullptr);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) ++gFailures;
    if (withMap && !window.hasPicture()) {
      std::fprintf(stderr, "the map picture did not decode\n");
      ++gFailures;
    }
    if (!withMap) {
      shoot(window, "14-province-without-map");
      continue;
    }
    window.box(11)->click();  // 山东
    shoot(window, "12-province-map");
    kr::test::BoxAnswerer boxes(
        [&](QMessageBox& box) { shoot(window, "13-province-over-capacity-box", &box); });
    window.box(12)->click();  // 新疆: more than the room left
    boxes.waitForBoxes(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(kr::gui::programIcon());
  if (argc != 4) {
    std::fprintf(stderr, "usage: gui_screenshots DIR VERSION_URL MAP\n");
    return 2;
  }
  QFile mapFile(QString::fromLocal8Bit(argv[3]));
  if (!mapFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read the map picture %s\n", argv[3]);
    return 2;
  }
  const QByteArray map = mapFile.readAll();
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);
  {
    kr::test::WindowFixture fixture(argv[2], false);
    titleAsTheProgram(fixture);
    MainWindow& window = fixture.window();
    kr::ui::Updater& updater = fixture.updater();
    auto& device = fixture.device();

    if (!fixture.show()) return 1;
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kNotConnectedTitle); });
    shoot(window, "01-not-connected");

    updater.onDiskFound(kr::test::switchedDiskModeDevice(KR_Hid_family(), u"/media/disk"));
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectingTitle); });
    shoot(window, "02-connecting");

    device.plugIn();
    KR_Ui_onDeviceChange(updater, kr::test::hidEvent(true, device));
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

    // A write under way: the bar and the caption as the window's adapter draws the writers'
    // progress, 12.34% after 125 seconds.
    kr::ui::MainWindowEvents events(*updater.view(), updater.titleBase());
    UpdateProgress record{};
    const std::uint64_t now = kr::platform::tickMilliseconds();
    events.onProgress(kr::ui::writeProgressEvent(&record, KR_PROGRESS_EVENT_START, 10000, now));
    events.onProgress(kr::ui::writeProgressEvent(&record, 1, 1234, now - 125000));
    QTest::qWait(50);
    shoot(window, "04-updating");

    // A package download under way: 45.67% at 150 KiB/s with 65 seconds left.
    kr::ui::ProgressEvent download;
    download.phase = kr::ui::ProgressPhase::kDownloading;
    download.kind = kr::ui::ProgressKind::kStarted;
    download.range = 10000;
    events.onProgress(download);
    download.kind = kr::ui::ProgressKind::kMoved;
    download.value = 4567;
    events.onProgress(download);
    download.kind = kr::ui::ProgressKind::kMeasured;
    download.bytesPerSecond = 150 * 1024;
    download.secondsLeft = 65;
    events.onProgress(download);
    QTest::qWait(50);
    shoot(window, "07-downloading");
  }
  {
    // A build without a version-file URL: no network group, everything 70 higher.
    kr::test::WindowFixture fixture("");
    titleAsTheProgram(fixture);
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
    titleAsTheProgram(fixture);
    if (!fixture.show()) return 1;
    kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); });
    shoot(fixture.window(), "15-connected-with-settings");
    kr::test::OnceShown<kr::gui::SettingsDialog> shown([&](kr::gui::SettingsDialog& dialog) {
      shoot(dialog, "16-settings-window");
      dialog.close();
    });
    fixture.press(kr::ui::kConfigureButton);
    kr::test::waitFor([&] { return shown.acted() && !fixture.window().configurationUnderWay(); });
  }
  shootDataWindows();
  shootProvinceWindows(map);
  return gFailures == 0 ? 0 : 1;
}

// The data and province selection windows and the check-list control, driven as a user drives
// them under Qt's offscreen platform: clicks, double clicks and keys on the check lists, the
// over-capacity tick undone with its box, one voice set at a time, the confirmation checks, the
// two widths, the pre-selection, "清空", the map drawn behind the boxes; and whole update runs on
// the simulated device that stop for a province or a country and voice choice in these windows.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/qt_check_list.h"
#include "app/gui/qt_data_window.h"
#include "app/gui/qt_province_window.h"
#include "gui_test_registry.h"
#include "sample_package.h"
#include "ui/check_list.h"
#include "ui/update_run.h"
#include "window_fixture.h"

namespace {

using kr::gui::CheckList;
using kr::gui::DataSelectionWindow;
using kr::gui::ProvinceSelectionWindow;
using kr::test::BoxAnswerer;

// Plays the user on two levels. The window tests fill a request, pass it to a logic object, wrap
// that in its Qt window and show it without a modal loop; they then send mouse events and read the
// outcome from the window, the choice or the request. The last test instead starts a whole update
// run and lets a timer act on the selection window that the run opens. Requests point at the
// arrays, voices and map bytes given to them, so these must outlive the windows. A BoxAnswerer has
// to exist before any click that raises a message box, because the box waits for an answer.
QString q(const char16_t* text) {
  return QString::fromUtf16(text);
}

// The event goes to the viewport because visualItemRect() gives viewport coordinates. The index
// must name an existing item.
void clickItem(CheckList& list, int index) {
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(index)).center());
}

// Unlike a single click, this toggles an item even if it is not the current one.
void doubleClickItem(CheckList& list, int index) {
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(index)).center());
}

// A user's tick: an item that is not the current one is selected by a first click, then a click
// on the current item toggles it.
void tickItem(CheckList& list, int index) {
  // An item that is already current needs one click; two would toggle it twice and leave it as it
  // was. On a ticked item the same helper takes the tick away.
  if (list.current() != index) clickItem(list, index);
  clickItem(list, index);
}

// The data value holds more than the tick: a greyed item has data 1 and still counts as unticked.
bool checkedAt(const CheckList& list, int index) {
  return kr::ui::itemChecked(list.itemData(index));
}

// A click on a button's middle, or on a check box's square.
void clickButton(QWidget* widget) {
  // A check box can be much wider than its label, so its middle may lie outside the part that
  // reacts; x = 8 falls on the square. A button 200 wide is clicked at x = 100.
  const bool box = qobject_cast<QCheckBox*>(widget) != nullptr;
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(box ? 8 : widget->width() / 2, widget->height() / 2));
}

// Runs `act` once on the first shown window of that class: from inside the window's own loop,
// since the window is modal and the update run waits for it.
template <typename Window>
class WindowActor {
 public:
  // Polls every 20 ms. Timers also fire inside a modal window's nested event loop, so the action
  // reaches a window that is blocking its caller. The lambda holds this, so the actor must stay in
  // place until the run is over.
  explicit WindowActor(std::function<void(Window&)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Window* window = kr::test::shownWindow<Window>();
      if (window == nullptr || acted_) return;
      // Marked and stopped before the action, since the action may open a box whose own event loop
      // would deliver the timer again.
      acted_ = true;
      timer_.stop();
      act_(*window);
    });
    timer_.start(20);
  }
  // Stays false if no window of the class appeared, which is how the run test tells which
  // selection was asked for.
  bool acted() const { return acted_; }

 private:
  // Declared before the timer and therefore destroyed after it, so the callback cannot fire once
  // the action is gone.
  std::function<void(Window&)> act_;
  QTimer timer_;
  bool acted_ = false;
};

// The windows count 16 bytes for each record, so 100 records appear as 1600 bytes. snprintf cuts a
// name that is too long and still terminates it.
CountryPack country(const char* name, std::uint32_t records) {
  CountryPack pack{};
  std::snprintf(pack.name2, sizeof pack.name2, "%s", name);
  std::snprintf(pack.name3, sizeof pack.name3, "%s", name);
  pack.recordCount = records;
  return pack;
}

// A voice's size is given directly in bytes, not in records as for a country.
NamedVoice voice(const char* name, std::uint32_t size) {
  NamedVoice v{};
  std::snprintf(v.name1, sizeof v.name1, "%s", name);
  std::snprintf(v.name2, sizeof v.name2, "%s", name);
  v.dataSize = size;
  return v;
}

// A picture file made by ImageMagick: `arguments` is its command line after "convert".
QByteArray imageMagick(const kr::test::TempDir& dir, const QStringList& arguments, const QString& name) {
  // ImageMagick chooses the output format from the file's suffix, so the name decides between PNG
  // and JPEG.
  const QString path = QString::fromStdString((dir / name.toStdString()).string());
  QProcess convert;
  convert.start(QStringLiteral("convert"), QStringList(arguments) << path);
  // A convert that is missing, fails or takes over a minute gives an empty array, which the caller
  // must check for.
  if (!convert.waitForFinished(60000) || convert.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With named voices beside the country packs, a run on this package has to stop for the data
// window and not for the province window.
kr::package::PackageContent countryAndVoicePackage() {
  kr::test::SampleOptions options;
  options.gps = false;  // the countries are the only camera data
  options.voice = false;
  options.countryPacks = true;
  options.namedVoices = {{"Female", 2000}, {"Male", 3000}};
  return kr::test::samplePackage(options);
}

}  // namespace

// The steps within a slot build on each other: ticks, the current item and the number of boxes
// seen carry over from one block to the next, so inserting a step can shift the expected values
// after it.
class SelectionWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The list gets the id 10, which comes back as the first argument of each change signal; the
  // second is the item's index.
  void checkListClicksKeysAndNotifications() {
    QWidget parent;
    parent.resize(300, 200);
    CheckList list(10, &parent);
    list.setGeometry(0, 0, 300, 200);
    for (const char* text : {"one", "two", "three"}) list.addCheckItem(QString::fromLatin1(text));
    QSignalSpy changes(&list, &CheckList::itemDataChanged);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    clickItem(list, 0);
    QCOMPARE(list.current(), 0);
    QVERIFY2(!checkedAt(list, 0), "a first click only selects");
    // Selecting alone must not announce a change, or the windows would recount the capacity for
    // nothing.
    QCOMPARE(changes.count(), 0);
    clickItem(list, 0);
    QVERIFY(checkedAt(list, 0));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.back().at(0).toInt(), 10);
    QCOMPARE(changes.back().at(1).toInt(), 0);

    doubleClickItem(list, 1);
    QVERIFY2(checkedAt(list, 1), "a double click toggles at once");
    QTest::mousePress(list.viewport(), Qt::RightButton, {}, list.visualItemRect(list.item(2)).center());
    QVERIFY2(!checkedAt(list, 2), "the right button does nothing");

    // Item 1 is current and ticked after the double click, so the space bar takes its tick away.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Space);
    QVERIFY2(!checkedAt(list, 1), "space toggles the current item");
    // An ordinary list widget would search for an item starting with T and move on from "two" to
    // "three".
    QTest::keyClick(&list, Qt::Key_T);
    QCOMPARE(list.current(), 1);  // typing moves nothing

    // A greyed item is not toggled by the mouse; a caller's change is announced too.
    QVERIFY(list.setItemData(2, 1));
    QCOMPARE(changes.back().at(1).toInt(), 2);
    tickItem(list, 2);
    QVERIFY(!checkedAt(list, 2));
    // Index 3 is one past the last of the three items, so the change is refused.
    QVERIFY(!list.setItemData(3, 0));
  }

  void dataWindowCapacityVoicesAndConfirmation() {
    // Countries of 1600, 3200 and 16000 bytes; voice sets of 1000 and 4000 bytes; room for 8 KiB.
    CountryPack countries[] = {country("Germany", 100), country("France", 200), country("Italy", 1000)};
    NamedVoice voices[] = {voice("Female", 1000), voice("Male", 4000)};
    kr::ui::DataRequest request;
    // 8192 bytes, shown as 8.00 in the title, where sizes are in KiB with two decimals.
    request.capacity = 8192;
    request.countries = countries;
    request.countryCount = 3;
    request.voices = {&voices[0], &voices[1]};
    kr::ui::DataChoice choice;
    kr::ui::DataWindow logic(request, choice);
    DataSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CheckList& countryList = *window.list(kr::ui::kCountryList);
    CheckList& voiceList = *window.list(kr::ui::kVoiceList);
    // 100 records are 1600 bytes, and 1600 / 1024 = 1.5625, shown as 1.56K.
    QCOMPARE(countryList.item(0)->text(), QStringLiteral("Germany(1.56K)"));
    QCOMPARE(window.windowTitle(), q(u"選擇框(選擇/總大小:0.00/8.00)"));

    BoxAnswerer boxes;
    tickItem(countryList, 0);
    QCOMPARE(window.windowTitle(), q(u"選擇框(選擇/總大小:1.56/8.00)"));
    // 1600 + 16000 is over 8192. The item is ticked first and then unticked again with the box, so
    // both the tick and the title must return to their earlier state.
    tickItem(countryList, 2);
    QVERIFY(boxes.waitForBoxes(1));
    QVERIFY2(!checkedAt(countryList, 2), "the tick over the capacity is undone");
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kOverCapacityMessage));
    // The over-capacity box carries the province window's title here too, although the data window
    // raises it.
    QCOMPARE(boxes.seen()[0].title, q(kr::ui::kProvinceWindowTitle));
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    QCOMPARE(window.windowTitle(), q(u"選擇框(選擇/總大小:1.56/8.00)"));

    tickItem(voiceList, 0);
    // Replacing matters for the sum: the total becomes 1600 + 4000 = 5600, not 6600.
    tickItem(voiceList, 1);
    QVERIFY2(checkedAt(voiceList, 1) && !checkedAt(voiceList, 0), "the second voice replaces the first");
    tickItem(countryList, 1);  // 1600 + 3200 + 4000 > 8192
    QVERIFY(boxes.waitForBoxes(2));
    QVERIFY(!checkedAt(countryList, 1));
    // Back to the small voice, which brings the total down to 2600 and makes room for France.
    tickItem(voiceList, 0);
    tickItem(countryList, 1);  // 1600 + 3200 + 1000 fits
    QVERIFY(checkedAt(countryList, 1));
    tickItem(voiceList, 1);  // 4800 + 4000 does not: the first voice comes back
    QVERIFY(boxes.waitForBoxes(3));
    QVERIFY(checkedAt(voiceList, 0));
    QVERIFY(!checkedAt(voiceList, 1));
    // 1600 + 3200 + 1000 = 5800 bytes, and 5800 / 1024 gives 5.66: the refused voice left no trace
    // in the sum.
    QCOMPARE(window.windowTitle(), q(u"選擇框(選擇/總大小:5.66/8.00)"));

    clickButton(window.control(kr::ui::kDataConfirmButton));
    // The window was shown without exec(), but a dialog keeps its result code all the same.
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(logic.confirmed());
    QCOMPARE(choice.countries().size(), std::size_t(2));
    QCOMPARE(choice.voices().size(), std::size_t(1));
    QCOMPARE(QString::fromLatin1(choice.voices()[0].data()), QStringLiteral("Female"));
  }

  void dataWindowWidthsAndMissingChoices_data() {
    QTest::addColumn<bool>("voices");
    QTest::addColumn<int>("width");
    QTest::newRow("countries only") << false << 520;
    QTest::newRow("with voice sets") << true << 785;
  }

  // With 1 MiB of room all the countries and voices fit together, so the only boxes that can
  // appear are those about a missing choice.
  void dataWindowWidthsAndMissingChoices() {
    QFETCH(bool, voices);
    QFETCH(int, width);
    CountryPack countries[] = {country("Germany", 100), country("France", 200)};
    NamedVoice sets[] = {voice("Female", 1000), voice("Male", 4000)};
    kr::ui::DataRequest request;
    request.capacity = 1 << 20;
    request.countries = countries;
    request.countryCount = 2;
    if (voices) request.voices = {&sets[0], &sets[1]};
    kr::ui::DataChoice choice;
    kr::ui::DataWindow logic(request, choice);
    DataSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), width);
    QCOMPARE(window.height(), kr::ui::kDataWindowHeight);
    // The button is centred with integer division: x = 160 at width 520 and x = 292 at width 785.
    // The select-all box stands 140 to its left, at 20 and 152.
    QCOMPARE(window.control(kr::ui::kDataConfirmButton)->geometry(), QRect((width - 200) / 2, 380, 200, 30));
    QCOMPARE(window.control(kr::ui::kSelectAllCheck)->geometry(),
             QRect((width - 200) / 2 - 140, 380, 100, 20));
    // Without voice sets the control is absent, not just hidden, so callers must check for null.
    // With them the default voice combo exists but stays hidden.
    QCOMPARE(window.control(kr::ui::kVoiceList) != nullptr, voices);
    if (voices) {
      QVERIFY(window.control(kr::ui::kVoiceList)->isVisible());
      QVERIFY(!window.control(kr::ui::kDefaultVoiceCombo)->isVisible());
    }

    BoxAnswerer boxes;
    // Confirming with nothing ticked raises a box and keeps the window open. The count is checked
    // right after the click, so the click must return only once the box is answered.
    clickButton(window.control(kr::ui::kDataConfirmButton));
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kNoDataChosenMessage));
    QCOMPARE(boxes.seen()[0].title, q(kr::ui::kDataWindowTitle));
    QVERIFY(window.isVisible());
    // "全选" ticks every country that fits.
    clickButton(window.control(kr::ui::kSelectAllCheck));
    QVERIFY(checkedAt(*window.list(kr::ui::kCountryList), 0));
    QVERIFY(checkedAt(*window.list(kr::ui::kCountryList), 1));
    clickButton(window.control(kr::ui::kDataConfirmButton));
    // With voice sets on offer, countries alone are not enough; the second refusal names the
    // missing voice and again leaves the window open.
    if (voices) {
      QCOMPARE(boxes.seen().size(), std::size_t(2));
      QCOMPARE(boxes.seen()[1].text, q(kr::ui::kNoVoiceChosenMessage));
      QVERIFY(window.isVisible());
      tickItem(*window.list(kr::ui::kVoiceList), 1);
      clickButton(window.control(kr::ui::kDataConfirmButton));
    }
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // In the voice row the confirmation was refused once with both countries ticked. Collecting
    // them again must not add to a list left from that attempt.
    QCOMPARE(choice.countries().size(), std::size_t(2));  // no country twice
  }

  // The rows cover common flash sizes and the largest value that 32 bits can hold, which gives the
  // longest text.
  void provinceCapacityTextShowsWhole_data() {
    QTest::addColumn<quint32>("flashSize");
    QTest::newRow("2 MiB device") << quint32(2u << 20);
    QTest::newRow("8 MiB device") << quint32(8u << 20);
    QTest::newRow("16 MiB device") << quint32(16u << 20);
    QTest::newRow("largest capacity a device reports") << quint32(0xFFFFFFFFu);
  }

  // The capacity can be the whole flash and the ticked total up to the capacity: every total of
  // every digit count, with each digit, shows whole in the window's font ("。" included).
  void provinceCapacityTextShowsWhole() {
    QFETCH(quint32, flashSize);
    kr::ui::ProvinceRequest request;
    request.capacity = flashSize;
    kr::ui::ProvinceWindow logic(request);
    ProvinceSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* label = qobject_cast<QLabel*>(window.control(kr::ui::kCapacityText));
    QVERIFY(label != nullptr);
    // The label itself must end inside the window, or text that fits the label could still be cut
    // off at the edge.
    QVERIFY(label->geometry().right() < window.width());
    const QFontMetrics metrics(label->font());
    const int room = label->contentsRect().width();
    std::vector<std::uint64_t> totals{0, 1693 * 1024, flashSize};
    // Builds totals of one repeated digit, such as 777 for three digits, because digits may differ
    // in width. Totals over the capacity are dropped: at 2 MiB (2048K) 1111 stays and 2222 goes,
    // and at the 32-bit maximum 3333333 is the largest kept.
    for (int digits = 1; digits <= 7; ++digits) {
      for (char digit = '1'; digit <= '9'; ++digit) {
        // 64-bit arithmetic: 9999999 * 1024 does not fit in 32 bits and would wrap before the
        // comparison with the capacity.
        const std::uint64_t kilobytes = std::stoull(std::string(static_cast<std::size_t>(digits), digit));
        if (kilobytes * 1024 <= flashSize) totals.push_back(kilobytes * 1024);
      }
    }
    for (const std::uint64_t total : totals) {
      const QString text = QString::fromStdU16String(kr::ui::capacityText(flashSize, total));
      QVERIFY2(
          metrics.horizontalAdvance(text) <= room,
          qPrintable(
              QStringLiteral("%1: %2 > %3 pixels").arg(text).arg(metrics.horizontalAdvance(text)).arg(room)));
    }
    // What the window shows is that text, in that font.
    QCOMPARE(label->text(), QString::fromStdU16String(kr::ui::capacityText(flashSize, 0)));
    // The widths above were measured with the label's font, so they hold for the window's font
    // only while the two are equal.
    QCOMPARE(label->font(), window.font());
  }

  // Sizes rise by 2048 from 1000, so each province has its own size and a wrong index shows in the
  // total. Province 5 is chosen in the request and must appear ticked and counted from the start.
  void provinceWindowTicksClearAndPreselection() {
    kr::ui::ProvinceRequest request;
    request.capacity = 40000;
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i)
      request.sizes[i] = 1000 + 2048 * static_cast<std::uint32_t>(i);
    request.chosen[5] = 1;  // 11240 bytes
    kr::ui::ProvinceWindow logic(request);
    ProvinceSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(956, 790));
    QVERIFY(!window.hasPicture());
    QCOMPARE(window.windowTitle(), q(kr::ui::kProvinceWindowTitle));
    // 1000 bytes are less than 1 KiB, and the label rounds down to 0K.
    QCOMPARE(window.box(0)->text(), q(u"北京 0K"));
    QCOMPARE(window.box(0)->geometry(), QRect(706, 281, 100, 20));
    QCOMPARE(window.box(33)->geometry(), QRect(824, 618, 100, 20));
    QVERIFY(window.box(5)->isChecked());
    auto* capacity = qobject_cast<QLabel*>(window.control(kr::ui::kCapacityText));
    QCOMPARE(capacity->text(), QString::fromStdU16String(kr::ui::capacityText(40000, 11240)));

    BoxAnswerer boxes;
    clickButton(window.box(6));  // 13288 more
    QCOMPARE(capacity->text(), QString::fromStdU16String(kr::ui::capacityText(40000, 24528)));
    // 24528 + 21480 = 46008 is over 40000, so the tick is taken back.
    clickButton(window.box(10));  // 21480 more: over
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kOverCapacityMessage));
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Critical);
    QVERIFY(!window.box(10)->isChecked());

    // Clearing removes the pre-selected province as well as the user's own tick, so the
    // confirmation that follows finds nothing and is refused.
    clickButton(window.control(kr::ui::kClearButton));
    for (int i = 0; i < 34; ++i) QVERIFY(!window.box(i)->isChecked());
    QVERIFY(capacity->text().endsWith(q(u"已勾選（0K）。")));
    clickButton(window.control(kr::ui::kProvinceConfirmButton));
    QCOMPARE(boxes.seen().size(), std::size_t(2));
    QCOMPARE(boxes.seen()[1].text, q(kr::ui::kNoProvinceChosenMessage));
    QVERIFY(window.isVisible());
    clickButton(window.box(3));
    clickButton(window.control(kr::ui::kProvinceConfirmButton));
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // The choice is written into the caller's request: only province 3 remains set, and the 1 that
    // stood at index 5 before the window opened is gone.
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) QCOMPARE(request.chosen[i], i == 3 ? 1 : 0);
  }

  void provinceMapIsDrawnBehindTheBoxes_data() {
    QTest::addColumn<QStringList>("convert");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("drawn");
    // Two 10x5 tiles joined side by side make a 20x5 picture, red on the left and blue on the
    // right. It is far smaller than the window, so the colours reach the sampled points only if it
    // is stretched.
    const QStringList halves{"-size", "10x5", "xc:#FF0000", "-size", "10x5", "xc:#0000FF", "+append"};
    QTest::newRow("PNG, stretched") << halves << "map.png" << true;
    QTest::newRow("interlaced PNG") << (QStringList(halves) << "-interlace"
                                                            << "PNG")
                                    << "interlaced.png" << true;
    // A JPEG is not accepted as a map: the window opens as it does with no picture at all.
    QTest::newRow("JPEG") << halves << "map.jpg" << false;
    QTest::newRow("nothing") << QStringList() << "" << false;
  }

  void provinceMapIsDrawnBehindTheBoxes() {
    QFETCH(QStringList, convert);
    QFETCH(QString, name);
    QFETCH(bool, drawn);
    kr::test::TempDir dir;
    // The array stays alive for the whole test because the request keeps only a pointer to its
    // bytes. The row without a name starts no converter.
    const QByteArray map = name.isEmpty() ? QByteArray() : imageMagick(dir, convert, name);
    QVERIFY(name.isEmpty() || !map.isEmpty());
    kr::ui::ProvinceRequest request;
    request.capacity = 1 << 20;
    request.map = reinterpret_cast<const std::uint8_t*>(map.constData());
    request.mapSize = static_cast<std::uint32_t>(map.size());
    kr::ui::ProvinceWindow logic(request);
    ProvinceSelectionWindow window(logic, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.hasPicture(), drawn);
    const QImage shown = window.grab().toImage();
    // Left of the middle the map's red half, right of it the blue half, where no control is.
    const QColor left = shown.pixelColor(100, 100);
    // The window is 956 wide with its middle at 478, so x = 100 and x = 900 lie clearly in
    // different halves.
    const QColor right = shown.pixelColor(900, 60);
    if (drawn) {
      QCOMPARE(left, QColor(255, 0, 0));
      QCOMPARE(right, QColor(0, 0, 255));
      QVERIFY(window.box(12)->isVisible());
    } else {
      // Without a picture both points show the plain window background.
      QCOMPARE(left, window.palette().color(QPalette::Window));
      QCOMPARE(right, left);
    }
  }

  void updateRunsThroughTheSelectionWindows_data() {
    QTest::addColumn<QString>("flow");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("provinces") << "provinces" << true;
    QTest::newRow("country and voice") << "data" << true;
    QTest::newRow("province window closed") << "provinces" << false;
    QTest::newRow("data window closed") << "data" << false;
  }

  // Both actors wait during each run, though only one may find its window; this shows that the
  // package and the device lead to the right selection and to no other. Closing the window instead
  // of confirming must end the run before anything is written.
  void updateRunsThroughTheSelectionWindows() {
    QFETCH(QString, flow);
    QFETCH(bool, confirm);
    const bool provinces = flow == "provinces";
    // Province flow: a 2 MiB device that cannot hold every province's data.
    kr::test::WindowFixture fixture("", true, provinces ? 2u << 20 : 0u);
    QVERIFY(fixture.show());
    QVERIFY(kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); }));
    kr::package::PackageContent content;
    if (provinces) {
      kr::test::SampleOptions options;
      options.provincePacks = true;
      options.records = 200000;
      content = kr::test::samplePackage(options);
    } else {
      content = countryAndVoicePackage();
    }
    KR_Ui_choosePackage(fixture.updater(), kr::platform::fromNativePath(fixture.writePackage(content)));
    // A copy, not a reference, so that it keeps the contents from before the run for the
    // comparisons below.
    const auto flashBefore = fixture.device().flash();

    // Recorded inside the callback and verified after the run: a failing QVERIFY in the lambda
    // would return from the lambda alone and let the test go on.
    bool mainDisabled = false;
    WindowActor<ProvinceSelectionWindow> provinceUser([&](ProvinceSelectionWindow& window) {
      mainDisabled = !fixture.window().isEnabled();
      if (!confirm) {
        window.close();
        return;
      }
      clickButton(window.box(0));   // 北京
      clickButton(window.box(31));  // 香港
      clickButton(window.control(kr::ui::kProvinceConfirmButton));
    });
    WindowActor<DataSelectionWindow> dataUser([&](DataSelectionWindow& window) {
      mainDisabled = !fixture.window().isEnabled();
      if (!confirm) {
        window.close();
        return;
      }
      // A double click ticks the item in one step, whatever item was current in the new window.
      doubleClickItem(*window.list(kr::ui::kCountryList), 0);
      doubleClickItem(*window.list(kr::ui::kVoiceList), 1);
      clickButton(window.control(kr::ui::kDataConfirmButton));
    });
    BoxAnswerer boxes;
    // Created before the button is pressed so that the end of the run cannot be missed.
    QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
    fixture.press(kr::ui::kUpdateButton);
    // The wait keeps the event loop going, which the actors' timers, the selection window and the
    // boxes need; it gives up after a minute.
    QVERIFY(finished.wait(60000));
    QVERIFY(provinces ? provinceUser.acted() : dataUser.acted());
    QVERIFY2(!(provinces ? dataUser.acted() : provinceUser.acted()), "only the window the plan asks for");
    QVERIFY2(mainDisabled, "the main window is disabled while the selection is shown");
    // The main window must be usable again however the selection ended.
    QVERIFY(fixture.window().isEnabled());
    const kr::ui::UpdateOutcome outcome = fixture.updater().lastOutcome();
    if (!confirm) {
      QVERIFY(outcome.selectionCancelled);
      QVERIFY2(boxes.seen().empty(), "a closed selection ends the run without a box");
      QVERIFY(fixture.device().flash() == flashBefore);
      return;
    }
    // A confirmed selection leads to a complete update: result code 0, a single success box, the
    // same message in the progress group, and a flash that differs from the copy.
    QCOMPARE(outcome.resultCode, 0);
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(boxes.seen()[0].text, q(kr::ui::kUpdateSucceededMessage));
    QCOMPARE(fixture.text(kr::ui::kProgressGroup), q(kr::ui::kUpdateSucceededMessage));
    QVERIFY(fixture.device().flash() != flashBefore);
  }
};

KR_GUI_TEST(SelectionWindowTest);

#include "selection_windows_test.moc"

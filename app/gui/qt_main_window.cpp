/*
 * Builds the main window from a table of control specs and turns clicks, drops and the close
 * request into calls on the updater or into two background tasks, the update run and the device
 * configuration. The tasks report their end through queued calls, so the window's signals are
 * emitted on the GUI thread. Other code reaches the controls by id through the view object, which
 * is attached once the controls exist. At the end the view is closed before the tasks are waited
 * for, and that order must stay.
 */
#include "app/gui/qt_main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "app/gui/qt_main_view.h"
#include "app/gui/qt_message_box.h"
#include "app/gui/qt_popup.h"
#include "app/gui/qt_text.h"
#include "ui/updater.h"

namespace kr::gui {
namespace {

// Chinese faces that a Linux desktop (or setup) has, after the Part's face and its Latin name.
const char* const kFallbackFaces[] = {"Microsoft YaHei",  "Noto Sans CJK TC",    "Noto Sans CJK SC",
                                      "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Droid Sans Fallback"};

// A flat push button with its border, as BS_FLAT with WS_BORDER draws it.
constexpr char kFlatButtonStyle[] =
    "QPushButton { border: 1px solid palette(dark); background: palette(button); }"
    "QPushButton:pressed { background: palette(mid); }"
    "QPushButton:disabled { color: palette(mid); }";

QString rgbText(std::uint32_t rgb) {
  // Pads with zeros to six hex digits, as the style sheet needs: 0x1234 becomes #001234.
  return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

}  // namespace

QFont windowFont() {
  QFont font;
  QStringList faces{toQString(kr::ui::kFontFace)};
  for (const char* face : kFallbackFaces) faces << QString::fromLatin1(face);
  // Qt tries the families in order, so a later face serves when an earlier one is absent or lacks
  // a character.
  font.setFamilies(faces);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  // The Part gives the cell height (ascent plus descent); Qt sizes fonts by their em.
  int pixels = kr::ui::kFontCellHeight;
  font.setPixelSize(pixels);
  // If the cell height were 16 and a size of 16 measured 20 high, the loop would try 15, 14 and so
  // on until the measured height is 16 or less. It stops at 6 pixels even if that is still too
  // high.
  while (pixels > 6 && QFontMetrics(font).height() > kr::ui::kFontCellHeight) {
    font.setPixelSize(--pixels);
  }
  return font;
}

MainWindow::MainWindow(kr::ui::Updater& updater, QtMainView& view)
    : QWidget(nullptr, popupFlags(Qt::Window)),
      updater_(updater),
      view_(view),
      withVersionUrl_(kr::ui::hasVersionUrl()),
      run_(updater),
      configure_(updater) {
  setObjectName(QStringLiteral("KR_UPDATE"));
  setFont(windowFont());
  setFixedSize(kr::ui::kWindowWidth, kr::ui::windowHeight(withVersionUrl_));
  setAcceptDrops(true);
  createControls();
  // Attached last, so that no call through the view meets a half-built window.
  view_.attach(this);
}

MainWindow::~MainWindow() {
  // Covers a window destroyed without having been closed. After an accepted close this finds the
  // view closed already.
  view_.close();
  run_.wait();
  configure_.wait();
}

void MainWindow::createControls() {
  for (const kr::ui::ControlSpec& spec : kr::ui::mainWindowControls(withVersionUrl_)) {
    QWidget* widget = createControl(spec);
    widget->setObjectName(QString::fromLatin1(spec.name));
    widget->setGeometry(spec.x, spec.y, spec.width, spec.height);
    widget->setVisible(spec.visible);
    // Controls with id 0 are shown but cannot be looked up, so any number of them may share it.
    if (spec.id != 0) controls_[spec.id] = widget;
  }
  setControlChecked(kr::ui::kGpsOnlyCheck, false);
}

QWidget* MainWindow::createControl(const kr::ui::ControlSpec& spec) {
  const QString text = toQString(spec.text);
  switch (spec.kind) {
    case kr::ui::ControlKind::kGroupBox:
      return new QGroupBox(text, this);
    case kr::ui::ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, this);
      edit->setReadOnly(true);
      // Read-only: a click may select its text, but the window's first focus is not here.
      edit->setFocusPolicy(Qt::ClickFocus);
      if (spec.centred) edit->setAlignment(Qt::AlignCenter);
      return edit;
    }
    case kr::ui::ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      if (spec.flat) button->setStyleSheet(QString::fromLatin1(kFlatButtonStyle));
      // Buttons get their action by id; one with an id not tested here is created without an
      // action.
      if (spec.id == kr::ui::kOpenButton)
        connect(button, &QPushButton::clicked, this, &MainWindow::openPackage);
      if (spec.id == kr::ui::kUpdateButton)
        connect(button, &QPushButton::clicked, this, &MainWindow::startUpdate);
      if (spec.id == kr::ui::kConfigureButton)
        connect(button, &QPushButton::clicked, this, &MainWindow::startConfiguration);
      return button;
    }
    case kr::ui::ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      // The text before the box, both at the right edge.
      if (spec.textLeftOfBox) box->setLayoutDirection(Qt::RightToLeft);
      return box;
    }
    case kr::ui::ControlKind::kProgress: {
      auto* bar = new QProgressBar(this);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case kr::ui::ControlKind::kStaticText:
    // A kind without a case of its own is shown as plain text.
    default: {
      auto* label = new QLabel(text, this);
      if (spec.centred) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      if (spec.id == kr::ui::kNoticeText)
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(rgbText(kr::ui::kNoticeColour)));
      return label;
    }
  }
}

QWidget* MainWindow::control(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() ? found->second : nullptr;
}

void MainWindow::placeOnScreen() {
  placePopup(*this);
}

void MainWindow::setControlText(int id, const std::u16string& text) {
  QWidget* widget = control(id);
  const QString value = toQString(text);
  // The widget's class decides which property holds its text. QAbstractButton covers push buttons
  // and check boxes alike, and an unknown id or a progress bar matches no branch, so nothing
  // happens.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  }
}

std::u16string MainWindow::controlText(int id) const {
  QWidget* widget = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return toU16(edit->text());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return toU16(group->title());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return toU16(button->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return toU16(label->text());
  return {};
}

void MainWindow::setControlEnabled(int id, bool enabled) {
  if (QWidget* widget = control(id)) widget->setEnabled(enabled);
}

void MainWindow::setControlChecked(int id, bool checked) {
  if (auto* box = qobject_cast<QAbstractButton*>(control(id))) box->setChecked(checked);
}

bool MainWindow::controlChecked(int id) const {
  // Only check boxes answer; another kind of control or an unknown id counts as unchecked.
  auto* box = qobject_cast<QCheckBox*>(control(id));
  return box != nullptr && box->isChecked();
}

void MainWindow::setControlVisible(int id, bool visible) {
  if (QWidget* widget = control(id)) widget->setVisible(visible);
}

void MainWindow::setTitle(const std::u16string& title) {
  setWindowTitle(toQString(title));
}

void MainWindow::setProgressRange(int minimum, int maximum) {
  if (auto* bar = qobject_cast<QProgressBar*>(control(kr::ui::kProgressBar))) bar->setRange(minimum, maximum);
}

void MainWindow::setProgressPosition(int position) {
  if (auto* bar = qobject_cast<QProgressBar*>(control(kr::ui::kProgressBar))) bar->setValue(position);
}

kr::ui::MessageAnswer MainWindow::showMessageBox(const std::u16string& text, const std::u16string& caption,
                                                 kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) {
  return kr::gui::showMessageBox(this, text, caption, icon, buttons);
}

void MainWindow::openPackage() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog takes its texts from the installed Qt translation, which a native dialog would
  // not do.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(
      {toQString(kr::ui::kPackageFilterName) + " (" + toQString(kr::ui::kPackageFilterPattern) + ")",
       toQString(kr::ui::kAllFilesFilterName) + " (" + toQString(kr::ui::kAllFilesFilterPattern) + ")"});
  // Cancelling returns before the updater hears of anything, so an earlier choice stays.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  KR_Ui_choosePackage(updater_, toU16(QDir::toNativeSeparators(dialog.selectedFiles().front())));
}

void MainWindow::startUpdate() {
  // The callback does nothing but queue onRunFinished, so it may be called from the worker's
  // thread without touching the window there.
  run_.start([this] { QMetaObject::invokeMethod(this, &MainWindow::onRunFinished, Qt::QueuedConnection); });
}

// The settings window disables the main window while it is shown; the buttons that start work
// on the device stay disabled until the run's writes are over, so that no update run shares the
// device with them. The status refresh at the end enables them again.
void MainWindow::startConfiguration() {
  // Tested before the buttons are disabled, so a second call changes nothing while a configuration
  // is under way.
  if (configure_.running()) return;
  for (int id : {kr::ui::kOpenButton, kr::ui::kConfigureButton, kr::ui::kGpsOnlyCheck, kr::ui::kUpdateButton})
    setControlEnabled(id, false);
  const bool started = configure_.start([this](kr::ui::ConfigureResult result) {
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          // The status is refreshed before the signal, so whoever receives it finds the controls
          // up to date.
          updater_.refreshStatus();
          emit configurationFinished(static_cast<int>(result));
        },
        Qt::QueuedConnection);
  });
  // When the start is refused there is no finish callback to rely on, so the buttons disabled
  // above are restored here.
  if (!started) updater_.refreshStatus();
}

void MainWindow::onRunFinished() {
  emit runFinished();
}

bool MainWindow::runUnderWay() const {
  return run_.running();
}

void MainWindow::waitForRun() {
  // A nested event loop keeps the GUI thread serving queued calls, because a run that is waiting
  // for a message box's answer could not end if this thread merely blocked. The state is tested
  // again after connecting, so a run that ended in between is not waited for in the loop. The
  // outer loop covers a loop that quits while a run is still going.
  while (run_.running()) {
    QEventLoop loop;
    connect(this, &MainWindow::runFinished, &loop, &QEventLoop::quit);
    if (run_.running()) loop.exec();
  }
  run_.wait();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The updater may refuse the close; the event is then ignored and the window stays open with its
  // view and tasks untouched.
  if (!KR_Ui_requestClose(updater_)) {
    event->ignore();
    return;
  }
  event->accept();
  // A run still downloading ends at its next progress report; it finds no window then.
  hide();
  // Must come before the waits: a worker blocked on an answer from this thread is released here
  // with its fallback, and otherwise neither side could go on.
  view_.close();
  run_.wait();
  configure_.wait();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool enabled = control(kr::ui::kOpenButton) != nullptr && control(kr::ui::kOpenButton)->isEnabled();
  // Takes exactly one local file with a package's name, and only while the open button is enabled.
  // A drag not accepted here brings no drop event.
  if (enabled && urls.size() == 1 && urls.front().isLocalFile() &&
      kr::ui::isPackageName(toU16(urls.front().toLocalFile())))
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return;
  // Read again at the drop, since the button may have changed during the drag. The state is handed
  // on with the path, and the proposed action is accepted only if the updater's side takes the
  // package.
  const bool enabled = control(kr::ui::kOpenButton) != nullptr && control(kr::ui::kOpenButton)->isEnabled();
  const QString path = QDir::toNativeSeparators(urls.front().toLocalFile());
  if (KR_Ui_dropPackage(updater_, toU16(path), enabled)) event->acceptProposedAction();
}

}  // namespace kr::gui

// Driving the real main window in tests and in the screenshot tool: waiting for what the GUI
// thread shows, answering the message boxes as they come up, and finding controls by their ids.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace kr::test {

// Lets the event loop run until `done` holds or the guard time is over (never a measure of speed).
inline bool waitFor(const std::function<bool()>& done, int guardMs = 30000) {
  return QTest::qWaitFor(done, guardMs);
}

// The shown top-level window of that class, if any (the active modal widget is not always set on
// a platform without a window manager).
template <typename Window>
Window* shownWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<Window*>(widget);
    if (window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon;
  QStringList buttons;  // the captions, in the box's order
};

// Watches for message boxes while it lives; each one is recorded, handed to `onShown` (while it
// is on the screen) and then answered with its default button, or the button given.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void(QMessageBox&)> onShown = {}) : onShown_(std::move(onShown)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(20);
  }
  void answerWith(QMessageBox::StandardButton button) { answer_ = button; }
  const std::vector<SeenBox>& seen() const { return seen_; }
  bool waitForBoxes(std::size_t count, int guardMs = 30000) {
    return waitFor([&] { return seen_.size() >= count; }, guardMs);
  }

 private:
  void look() {
    // A clicked box hides at once, so a visible one is always a new one.
    auto* box = shownWindow<QMessageBox>();
    if (box == nullptr) return;
    SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}};
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    seen_.push_back(seen);
    if (onShown_) onShown_(*box);
    QAbstractButton* button = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr;
    if (button == nullptr) button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().front();
    if (button != nullptr) button->click();
  }

  std::function<void(QMessageBox&)> onShown_;
  QTimer timer_;
  QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
  std::vector<SeenBox> seen_;
};

// A window that runs its own loop (a modal dialog shown while a worker waits) is acted on from a
// timer: `act` gets it once it is on the screen.
template <typename Window>
class OnceShown {
 public:
  explicit OnceShown(std::function<void(Window&)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Window* window = shownWindow<Window>();
      if (window == nullptr || acted_) return;
      acted_ = true;
      act_(*window);
    });
    timer_.start(20);
  }
  bool acted() const { return acted_; }

 private:
  std::function<void(Window&)> act_;
  QTimer timer_;
  bool acted_ = false;
};

}  // namespace kr::test

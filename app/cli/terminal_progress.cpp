#include "terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "ui/progress_captions.h"

namespace kr::cli {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

void TerminalProgress::onProgress(const kr::ui::ProgressEvent& event) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  heldEnd_.reset();  // whatever came after it, the writes went on
  const bool writesReachTheEnd = event.kind == kr::ui::ProgressKind::kMoved &&
                                 event.phase == kr::ui::ProgressPhase::kWriting && maximum_ > minimum_ &&
                                 event.value >= maximum_;
  if (writesReachTheEnd) {
    heldEnd_ = event;
    return;
  }
  show(event);
}

void TerminalProgress::endLine() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (drawn_) std::printf("\n");
  // What follows may come on standard error, which has no buffer to wait in.
  std::fflush(stdout);
  drawn_ = false;
}

void TerminalProgress::finish(bool succeeded) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (heldEnd_ && succeeded) show(*heldEnd_);
  heldEnd_.reset();
  endLine();
}

void TerminalProgress::show(const kr::ui::ProgressEvent& event) {
  switch (event.kind) {
    case kr::ui::ProgressKind::kBegun:
      moveBar(0);
      break;
    case kr::ui::ProgressKind::kStarted:
      minimum_ = 0;
      maximum_ = event.range;
      moveBar(0);
      break;
    case kr::ui::ProgressKind::kMoved:
      moveBar(event.value);
      break;
    case kr::ui::ProgressKind::kMeasured:
      break;
  }
  if (const auto caption = kr::ui::progressCaption(event)) {
    caption_ = *caption;
    writing_ = event.phase == kr::ui::ProgressPhase::kWriting;
    draw(false);
  }
}

// The writes redraw with their caption after each move; a download moves the bar between the
// measures that change its caption.
void TerminalProgress::moveBar(int position) {
  position_ = position;
  if (!caption_.empty() && !writing_) draw(false);
}

// Redraws when the whole percent moved or another caption came, so that a log or a pipe does not
// get a line per step.
void TerminalProgress::draw(bool force) {
  if (maximum_ <= minimum_) return;
  const long long span = maximum_ - minimum_;
  const long long percent = (position_ - minimum_) * 100 / span;
  // The writes' caption carries its own hundredths and seconds: only the percent counts there.
  if (!force && drawn_ && percent == lastPercent_ && (writing_ || caption_ == drawnCaption_)) return;
  lastPercent_ = percent;
  drawnCaption_ = caption_;
  const long long filled = std::min<long long>(kBarWidth, (position_ - minimum_) * kBarWidth / span);
  std::string bar(static_cast<std::size_t>(std::max(0LL, filled)), '#');
  bar.resize(kBarWidth, '.');
  std::printf("\r[%s] %s\033[K", bar.c_str(), kr::platform::utf16ToUtf8(caption_).c_str());
  std::fflush(stdout);
  drawn_ = true;
}

}  // namespace kr::cli

// The progress of `veltrix-cli update` on the terminal: the bar and the caption that group box
// 102 would show, drawn from the run's progress events and redrawn on one line. The run's
// thread, a writer's thread and the download's tick all report, so every call holds the lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ui/update_events.h"

namespace kr::cli {

class TerminalProgress final : public kr::ui::UpdateEvents {
 public:
  void onProgress(const kr::ui::ProgressEvent& event) override;

  // Ends a drawn bar's line, so that what follows gets a line of its own.
  void endLine();
  // The run has ended: a full bar is drawn only for a run that succeeded (a writer that fails
  // after its last step still moves the bar to its end), and the bar's line is ended.
  void finish(bool succeeded);

 private:
  void show(const kr::ui::ProgressEvent& event);
  void moveBar(int position);
  void draw(bool force);

  std::recursive_mutex lock_;
  std::u16string caption_;
  std::u16string drawnCaption_;
  bool writing_ = false;  // the caption is the writes'
  long long lastPercent_ = -1;
  int minimum_ = 0;
  int maximum_ = 0;
  int position_ = 0;
  bool drawn_ = false;
  // The writes' move to the bar's end, drawn once the run is known to have succeeded.
  std::optional<kr::ui::ProgressEvent> heldEnd_;
};

}  // namespace kr::cli

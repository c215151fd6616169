// How long the version check and the downloads let a server take: the version fetch ends by its
// deadline, a download ends when it gets slower than the low-speed limit. Both hold for the
// whole transfer (status line, headers and body), on top of each connection's time-outs.
#pragma once

#include <cstdint>

struct TransferLimits {
  int versionDeadlineMs;
  std::int64_t lowSpeedBytes;  // a download that brings fewer bytes ...
  int lowSpeedMs;              // ... in a stretch of this long is stopped
};

// The limits of transfers started from now on. They start as the build settings
// kVersionFetchDeadlineMs, kDownloadLowSpeedBytes and kDownloadLowSpeedSeconds; tests shorten them.
TransferLimits KR_Ui_transferLimits();
void KR_Ui_setTransferLimits(TransferLimits limits);

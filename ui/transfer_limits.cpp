/*
 * Keeps one process-wide set of transfer limits; reading and replacing copy the whole struct under
 * one lock, so no reader sees half a change.
 */
#include "ui/transfer_limits.h"

#include <mutex>

#include "kr_settings.h"

namespace {

std::mutex g_lock;
TransferLimits g_limits{kr::settings::kVersionFetchDeadlineMs, kr::settings::kDownloadLowSpeedBytes,
                        kr::settings::kDownloadLowSpeedSeconds * 1000};

}  // namespace

TransferLimits KR_Ui_transferLimits() {
  std::lock_guard hold(g_lock);
  return g_limits;
}

void KR_Ui_setTransferLimits(TransferLimits limits) {
  std::lock_guard hold(g_lock);
  g_limits = limits;
}

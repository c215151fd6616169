// Sending an AC690X device into its download mode, where the flashing program finds it: the
// device takes the command and leaves the disk, and the run waits until it has gone.
#include <chrono>
#include <span>
#include <thread>

#include "device/machine.h"
#include "disk/jieli/runs.h"
#include "disk/jieli/runs_internal.h"
#include "disk/link.h"
#include "disk/recognise.h"
#include "disk/session.h"
#include "foundation/dir.h"
#include "foundation/log.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace kr::jieli {
namespace {

constexpr std::span<const std::uint8_t> kCommand(settings::kAc690xDownloadCmd);

void pause(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <typename Step>
auto stepping(ProgressTimer* timer, Step step) {
  return timer != nullptr ? timer->withProgress(step) : step();
}

bool sendCommandFrame(MachineDisk& session, ProgressTimer* timer) {
  StreamPtr file(disk::openFrameFile(session));
  if (file == nullptr) return false;
  return stepping(timer, [&] {
    return KR_MachineDisk_sendFrame(DISK_CMD_DOWNLOAD_MODE, kCommand.data(), &session, file.get(),
                                    kCommand.size(), nullptr) == kCommand.size();
  });
}

bool sendCommandFile(const MachineDisk& session) {
  const std::u16string staged = disk::inTemp(KR_DISK_UPBUF_FILE);
  std::string reason;
  if (staged.empty() || !platform::replaceFile(staged, kCommand, &reason)) {
    KR_LOG("download-mode file not made: %s", reason.c_str());
    return false;
  }
  const std::u16string target = disk::inRoot(session, KR_DISK_UPBUF_FILE);
  return KR_File_copy(staged.c_str(), target.c_str()) == 1;
}

bool stillThere(const MachineDisk& session) {
  return KR_MachineDisk_isJieliVolume(session.folder) &&
         platform::isRegularFile(disk::inRoot(session, KR_DISK_SETTINGS_FILE));
}

void advanceTenThousandth(MachineDisk& session) {
  if (session.owner == nullptr) return;
  disk::advanceProgress(session, session.owner->progress.total / 10000);
}

}  // namespace

bool enterDownloadMode(MachineDisk& session, ProgressTimer* timer) {
  if (!disk::hasFolder(session)) return false;
  const bool sent = session.frameMode != 0 ? sendCommandFrame(session, timer) : sendCommandFile(session);
  if (!sent) {
    KR_LOG("the download-mode command was not taken");
    return false;
  }
  const JlTimings timings = KR_Jl_timings();
  for (std::uint32_t round = 0; round < timings.leaveRounds; ++round) {
    pause(timings.leaveWaitMs);
    if (!stillThere(session)) return true;
    stepping(timer, [&] { advanceTenThousandth(session); });
    pause(timings.stillThereMs);
  }
  KR_LOG("the device did not leave for its download mode");
  return false;
}

bool awaitReturn(const MachineDisk& session) {
  if (!disk::hasFolder(session)) return false;
  const JlTimings timings = KR_Jl_timings();
  for (std::uint32_t round = 0; round < timings.leaveRounds; ++round) {
    if (stillThere(session)) return true;
    pause(timings.leaveWaitMs);
  }
  if (stillThere(session)) return true;
  KR_LOG("the device did not come back from its download mode");
  return false;
}

}  // namespace kr::jieli

int KR_Jl_enterDownloadMode(MachineDisk* session) {
  return session != nullptr && kr::jieli::enterDownloadMode(*session, nullptr) ? 1 : 0;
}

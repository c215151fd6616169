#include "ui/startup.h"

#include <array>

#include "device/ait/firmware.h"
#include "disk/jieli/runs.h"
#include "disk/root_files.h"
#include "foundation/dir.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "platform/path.h"

namespace kr::ui {
namespace {

std::u16string makeWorkingFolder() {
  if (KR_Jl_makeWorkingFolders() != 1) return {};
  return KR_Jl_workingFolder(kWorkingFolderName);
}

}  // namespace
}  // namespace kr::ui

int KR_Ui_startup(std::u16string* workingFolder) {
  if (KR_Timer_init() != 1) KR_LOG("the timer service did not start");
  // A DownloadTool that an earlier run left open would answer the next run's clicks.
  KR_Ait_closeToolWindows();
  // A disk run that ended early may have left its work files (device images) behind.
  KR_MachineDisk_cleanTempFiles();
  if (KR_Jl_prepareKey() != 1) KR_LOG("the AC690X key file could not be prepared");
  std::u16string folder = kr::ui::makeWorkingFolder();
  if (folder.empty()) KR_LOG("no working folder in the temporary folder");
  if (workingFolder != nullptr) *workingFolder = std::move(folder);
  return 1;
}

void KR_Ui_shutdown() {
  // The tool folder is needed while the DownloadTool runs: its windows go first.
  KR_Ait_closeToolWindows();
  KR_Ait_removeToolFolders();
}

#include "ui/startup.h"

#include <array>
#include <mutex>

#include "device/family_list.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "ui/device_families.h"
#include "ui/download_progress.h"

namespace kr::ui {
namespace {

std::mutex gFolderLock;
std::u16string gWorkingFolder;

}  // namespace

std::u16string workingFolder() {
  std::lock_guard hold(gFolderLock);
  return gWorkingFolder;
}

}  // namespace kr::ui

int KR_Ui_startup() {
  if (KR_Timer_init() != 1) KR_LOG("the timer service did not start");
  kr::ui::setDownloadsStopped(false);
  std::u16string folder = KR_Families_startUp(kr::ui::deviceFamilies());
  if (folder.empty()) KR_LOG("no working folder in the temporary folder");
  std::lock_guard hold(kr::ui::gFolderLock);
  kr::ui::gWorkingFolder = std::move(folder);
  return 1;
}

void KR_Ui_shutdown() {
  kr::ui::setDownloadsStopped(true);
  KR_Families_shutDown(kr::ui::deviceFamilies(), 1);
}

#include "ui/startup.h"

#include "device/family_list.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "ui/device_families.h"

int KR_Ui_startup(std::u16string* workingFolder) {
  if (KR_Timer_init() != 1) KR_LOG("the timer service did not start");
  std::u16string folder = KR_Families_startUp(kr::ui::deviceFamilies());
  if (folder.empty()) KR_LOG("no working folder in the temporary folder");
  if (workingFolder != nullptr) *workingFolder = std::move(folder);
  return 1;
}

void KR_Ui_shutdown() {
  KR_Families_shutDown(kr::ui::deviceFamilies(), 1);
}

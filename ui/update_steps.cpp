#include "ui/update_steps.h"

namespace kr::ui {

void fillFullRunOptions(UpdatePlan& plan, const Machine* machine) {
  plan.writeBoot = 1;
  // Some families always take their program (the disk devices of the JL_AC79 chips).
  plan.writeProgram =
      KR_Machine_alwaysWritesProgram(machine) != 0 ? KR_PLAN_PROGRAM_ALWAYS : KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeVoice = 1;
  plan.writeRadarMute = 1;
  plan.writeGps = 1;
  plan.writeTool = 1;
  plan.writeResources = 1;
  plan.writeDisplay = 1;
  plan.resetSettings = 1;
}

void fillGpsOnlyRunOptions(UpdatePlan& plan) {
  plan.writeBoot = 0;
  plan.writeProgram = KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeVoice = 0;
  plan.writeRadarMute = 0;
  plan.writeGps = 1;
  plan.writeTool = 0;
  plan.writeResources = 0;
  plan.writeDisplay = 0;
  plan.resetSettings = 1;
}

}  // namespace kr::ui

int KR_Ui_planUpdate(Machine* machine, UpdatePackage* package, UpdatePlan* plan) {
  const PlanDevice device = KR_Machine_planDevice(machine);
  if (device.kind < 0) return -1;
  return KR_Plan_build(&machine->mainSetting, device, machine, plan, package, &machine->modemSetting);
}

int KR_Ui_writeUpdate(Machine* machine, UpdatePlan* plan, UpdatePackage* package) {
  if (machine == nullptr || plan == nullptr) return -1;
  return KR_Machine_update(machine, package, plan);
}

// The two device steps of an update run and the options it plans with: the plan for the
// connected device (made again after a selection or a downloaded flashing program) and the
// write through the device's family.
#pragma once

#include "device/machine.h"
#include "device/plan.h"

namespace kr::ui {

// The two run forms.
void fillFullRunOptions(UpdatePlan& plan, const Machine* machine);
void fillGpsOnlyRunOptions(UpdatePlan& plan);

}  // namespace kr::ui

// -1 without a connected device.
int KR_Ui_planUpdate(Machine* machine, UpdatePackage* package, UpdatePlan* plan);
int KR_Ui_writeUpdate(Machine* machine, UpdatePlan* plan, UpdatePackage* package);

#include "app/gui/pending_selections.h"

#include "foundation/log.h"

namespace kr::gui {

kr::ui::SelectionOutcome PendingSelections::selectProvinces(UpdatePlan&, const UpdatePackage&) {
  KR_LOG("the data does not fit: the province selection window is not built yet, the run ends here");
  return kr::ui::SelectionOutcome::kCancelled;
}

kr::ui::SelectionOutcome PendingSelections::selectData(UpdatePlan&, const UpdatePackage&) {
  KR_LOG("the package needs a data selection: the data selection window is not built yet, the run ends here");
  return kr::ui::SelectionOutcome::kCancelled;
}

}  // namespace kr::gui

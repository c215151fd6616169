// The window's answer to the update run's selection requests until the province map and the
// data selection windows exist: every request is cancelled (the run then ends without a box),
// and the log says why.
#pragma once

#include "ui/selection_view.h"

namespace kr::gui {

class PendingSelections final : public kr::ui::SelectionView {
 public:
  kr::ui::SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage& package) override;
  kr::ui::SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) override;
};

}  // namespace kr::gui

// The update run's selection requests answered by the two windows: the province map and the
// data selection, each shown by its front end while the run's thread waits. The data choice
// lives here, as long as the run that borrows its country names.
#pragma once

#include "ui/data_window.h"
#include "ui/province_window.h"
#include "ui/selection_view.h"

namespace kr::ui {

class WindowSelections final : public SelectionView {
 public:
  WindowSelections(ProvinceWindowHost& provinces, DataWindowHost& data)
      : provinces_(provinces), data_(data) {}

  SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage& package) override {
    return KR_Ui_chooseProvinces(provinces_, &package, &plan) == 1 ? SelectionOutcome::kConfirmed
                                                                   : SelectionOutcome::kCancelled;
  }
  SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) override {
    return KR_Ui_chooseData(data_, &plan, &package, choice_) == 1 ? SelectionOutcome::kConfirmed
                                                                  : SelectionOutcome::kCancelled;
  }

 private:
  ProvinceWindowHost& provinces_;
  DataWindowHost& data_;
  DataChoice choice_;
};

}  // namespace kr::ui

// The update run's requests for the two selection windows: the province map and the data
// selection (countries and voice). Each one narrows the plan's selections for the package and
// says whether the user confirmed; the run plans again after a confirmation. The Qt windows
// and the command line's options implement it.
#pragma once

struct UpdatePlan;
struct UpdatePackage;

namespace kr::ui {

enum class SelectionOutcome { kConfirmed, kCancelled };

class SelectionView {
 public:
  virtual ~SelectionView() = default;
  // Answers that a front end holds before any window is asked for (the command line's names),
  // checked against the package once it is open, before anything is planned: kCancelled ends the
  // run as a cancelled selection with nothing written, whether or not the plan would ask. The
  // windows offer only what the package holds, so they have nothing to check.
  virtual SelectionOutcome checkGivenAnswers(const UpdatePackage& package) {
    static_cast<void>(package);
    return SelectionOutcome::kConfirmed;
  }
  // Sets `provincesChosen` and `provinceFlags` (the countries may be changed as well).
  virtual SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage& package) = 0;
  // Sets `countries` and `countryCount` and the voice name.
  virtual SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) = 0;
};

}  // namespace kr::ui

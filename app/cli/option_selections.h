// The answers of `veltrix-cli update` to the province and data selection windows, given as
// options (--provinces, --countries, --voice) before the run starts. They follow the windows'
// rules, and every name given must name what the package holds: a name that matches nothing is
// a mistake in the command line, refused before anything is written, also when the run never
// asks for that selection.
#pragma once

#include <string>
#include <vector>

#include "ui/selection_rules.h"
#include "ui/selection_view.h"

namespace kr::cli {

struct SelectionOptions {
  std::string provinces;  // names or numbers 0-33, comma-separated
  std::string countries;  // first, second or third names, comma-separated
  std::string voice;      // a voice set's first or second name
};

class OptionSelections final : public kr::ui::SelectionView {
 public:
  explicit OptionSelections(const SelectionOptions& options);

  kr::ui::SelectionOutcome checkGivenAnswers(const UpdatePackage& package) override;
  kr::ui::SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage& package) override;
  kr::ui::SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) override;

 private:
  std::vector<std::string> provinces_;
  std::vector<std::string> countries_;
  std::string voice_;
  kr::ui::DataChoice choice_;
};

// The items of a comma-separated list, blanks after a comma left out, empty items dropped.
std::vector<std::string> splitList(const std::string& list);

}  // namespace kr::cli

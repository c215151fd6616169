// The data selection window in Qt: the controls of the window logic's table (ui/data_window.h),
// check lists of CheckList, and every user act handed to the logic. Shown modally over the main
// window by exec(); accepted once the logic confirms.
#pragma once

#include <QDialog>
#include <map>

#include "ui/data_window.h"

namespace kr::gui {

class CheckList;

class DataSelectionWindow final : public QDialog, public kr::ui::DataWindowView {
  Q_OBJECT

 public:
  DataSelectionWindow(kr::ui::DataWindow& logic, QWidget* owner);

  QWidget* control(int id) const;
  CheckList* list(int id) const;

  // kr::ui::DataWindowView
  void setTitle(std::u16string_view title) override;
  std::uint32_t itemData(int list, int index) override;
  void setItemData(int list, int index, std::uint32_t value) override;
  int currentItem(int list) override;
  bool isChecked(int control) override;
  void postOverCapacity() override;
  kr::ui::MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption,
                                   kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons) override;
  void endLoop() override;

 private:
  QWidget* createControl(const kr::ui::DataControlSpec& spec);
  void fill(int list, const std::vector<kr::ui::CheckItem>& items);
  // Widened to its width around the centre it was created at.
  void takeWidth();

  kr::ui::DataWindow& logic_;
  std::map<int, QWidget*> controls_;
};

}  // namespace kr::gui

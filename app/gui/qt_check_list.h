// The check-list control: a list whose items carry a check square, drawn by the control itself.
// An item's data holds its check mark and greyed state (ui/check_list.h); a first click selects
// an item, a second click or a double click toggles it, the space key toggles the current item,
// typing never moves the selection and the right button does nothing. Every change of an item's
// data, the user's or a caller's, is announced by itemDataChanged.
#pragma once

#include <QListWidget>
#include <cstdint>

namespace kr::gui {

class CheckList final : public QListWidget {
  Q_OBJECT

 public:
  CheckList(int id, QWidget* parent);

  int id() const { return id_; }
  void addCheckItem(const QString& text);
  std::uint32_t itemData(int index) const;
  // Sets the item's data and announces it; false for an index without an item.
  bool setItemData(int index, std::uint32_t value);
  // The current item: the selected one, or -1 before the user selected any (the view's focus
  // alone makes none current).
  int current() const;

 signals:
  void itemDataChanged(int id, int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}

 private:
  void toggle(int index);

  int id_;
};

}  // namespace kr::gui

// A check list with the control id `id` at the rectangle in its parent's client area.
kr::gui::CheckList* KR_Ui_createCheckList(QWidget* parent, int id, int x, int y, int width, int height);

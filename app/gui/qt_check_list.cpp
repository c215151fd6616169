#include "app/gui/qt_check_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/check_list.h"

namespace kr::gui {
namespace {

constexpr int kDataRole = Qt::UserRole;

// Draws an item as the control does: the check square at the item's left, as wide as it is
// high, then the text with an ellipsis; a selected item on the highlight colour with a focus
// frame when the list has the focus.
class CheckItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto data = index.data(kDataRole).toUInt();
    const QFontMetrics metrics(option.font);
    const int inset = kr::ui::checkSquareInset(metrics.height());
    QRect square = option.rect.adjusted(inset, inset, -inset, -inset);
    square.setWidth(square.height());
    QRect text = option.rect;
    text.setLeft(square.right() + 1 + metrics.averageCharWidth());

    QStyleOptionButton check;
    check.rect = square;
    check.state = kr::ui::itemChecked(data) ? QStyle::State_On : QStyle::State_Off;
    if (!kr::ui::itemGreyed(data)) check.state |= QStyle::State_Enabled;
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& palette = option.palette;
    painter->fillRect(text, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter->setFont(option.font);
    const QString shown =
        metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (selected && (option.state & QStyle::State_HasFocus) != 0) {
      QStyleOptionFocusRect focus;
      focus.rect = text;
      focus.state = option.state;
      focus.backgroundColor = palette.highlight().color();
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
  }
};

}  // namespace

CheckList::CheckList(int id, QWidget* parent) : QListWidget(parent), id_(id) {
  setObjectName(QString::number(id));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // a disabled bar while everything fits
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  setItemDelegate(new CheckItemDelegate(this));
}

void CheckList::addCheckItem(const QString& text) {
  auto* item = new QListWidgetItem(text, this);
  item->setData(kDataRole, 0u);
}

std::uint32_t CheckList::itemData(int index) const {
  const QListWidgetItem* it = item(index);
  return it != nullptr ? it->data(kDataRole).toUInt() : 0;
}

bool CheckList::setItemData(int index, std::uint32_t value) {
  QListWidgetItem* it = item(index);
  if (it == nullptr) return false;
  it->setData(kDataRole, value);
  emit itemDataChanged(id_, index);
  return true;
}

int CheckList::current() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

void CheckList::toggle(int index) {
  setItemData(index, kr::ui::toggledCheck(itemData(index)));
}

void CheckList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // the right button does nothing
  const QModelIndex under = indexAt(event->position().toPoint());
  const bool isCurrent = under.isValid() && under.row() == current();
  QListWidget::mousePressEvent(event);
  if (under.isValid() && kr::ui::clickToggles(itemData(under.row()), isCurrent, false)) toggle(under.row());
}

void CheckList::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex under = indexAt(event->position().toPoint());
  QListWidget::mousePressEvent(event);
  if (under.isValid() && kr::ui::clickToggles(itemData(under.row()), false, true)) toggle(under.row());
}

void CheckList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (current() >= 0) toggle(current());
    return;
  }
  // Typed characters toggle nothing and move nothing; the navigation keys still work.
  if (!event->text().isEmpty() && event->text().at(0).isPrint()) return;
  QListWidget::keyPressEvent(event);
}

}  // namespace kr::gui

kr::gui::CheckList* KR_Ui_createCheckList(QWidget* parent, int id, int x, int y, int width, int height) {
  auto* list = new kr::gui::CheckList(id, parent);
  list->setGeometry(x, y, width, height);
  return list;
}

// The check-list control's rules, for every front end to draw: an item's 32-bit data carries its
// check mark in the high 16 bits and its greyed state in the low 16 bits; a click selects an item
// first and toggles it when it is clicked again (a double click toggles at once), the space key
// toggles the current item, and every change of an item's data reaches the owner as the change
// notification. Greyed items are drawn inactive and never toggled by the mouse.
#pragma once

#include <cstdint>

namespace kr::ui {

// The notification code that every change of an item's data sends to the list's owner.
inline constexpr int kCheckListChanged = 6;
inline constexpr std::uint32_t kItemCheckedBit = 0x10000;

constexpr bool itemChecked(std::uint32_t data) {
  return data > 0xFFFF;
}
constexpr bool itemGreyed(std::uint32_t data) {
  return (data & 0xFFFF) != 0;
}
// The data with its check mark set or cleared; the greyed state stays.
constexpr std::uint32_t withCheck(std::uint32_t data, bool checked) {
  return (checked ? kItemCheckedBit : 0) | (data & 0xFFFF);
}
constexpr std::uint32_t toggledCheck(std::uint32_t data) {
  return withCheck(data, !itemChecked(data));
}

// Whether a press of the left button on an item toggles it: a greyed item never; otherwise when it
// already is the current item or the press is a double click.
constexpr bool clickToggles(std::uint32_t data, bool isCurrent, bool doubleClick) {
  return !itemGreyed(data) && (isCurrent || doubleClick);
}

// Pixels between the item's edge and its check square: taller fonts get a wider margin.
constexpr int checkSquareInset(int fontHeight) {
  return fontHeight <= 24 ? 1 : 2;
}

}  // namespace kr::ui

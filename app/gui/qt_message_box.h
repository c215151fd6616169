// The tool's message box: its buttons read "確定", "取消", "是" and "否" whatever the system's
// language, and it waits for the answer.
#pragma once

#include <string_view>

#include "ui/main_view.h"

class QWidget;

namespace kr::gui {

kr::ui::MessageAnswer showMessageBox(QWidget* owner, std::u16string_view text, std::u16string_view caption,
                                     kr::ui::MessageIcon icon, kr::ui::MessageButtons buttons);

}  // namespace kr::gui

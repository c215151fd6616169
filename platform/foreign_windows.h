// Other programs' top-level windows and their controls: finding them by title, hiding, closing,
// setting a control's text and clicking a button. The chip maker's window program is driven this
// way. On Linux the calls go through the helper program that runs in the Windows runner's private
// prefix (see windows_programs.h); on Windows they are the system's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kr::platform {

// A window of another program, as the system numbers it; 0 is no window.
using ForeignWindow = std::uint64_t;

// Every top-level window whose title contains `titlePart`.
std::vector<ForeignWindow> findWindowsByTitle(std::u16string_view titlePart);
bool hideWindow(ForeignWindow window);
// Asks the window to close (WM_CLOSE, posted); true when the request was delivered.
bool closeWindow(ForeignWindow window);
// The control of `dialog` with the identifier `controlId`.
std::optional<ForeignWindow> dialogControl(ForeignWindow dialog, int controlId);
// Sets the text of a control (WM_SETTEXT, sent, so it is set on return).
bool setWindowText(ForeignWindow control, std::u16string_view text);
// Posts to the button, in this order: WM_COMMAND with `controlId` and the button's handle, then
// WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP with the left-button flag at position 0, 0.
bool postButtonClick(ForeignWindow button, int controlId);

}  // namespace kr::platform

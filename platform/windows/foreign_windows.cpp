#include "platform/foreign_windows.h"

#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

// A program that stopped answering must not hold the tool: a sent message gives up after this.
constexpr UINT kSendLimitMs = 10000;

HWND handleOf(ForeignWindow window) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

ForeignWindow numberOf(HWND window) {
  return static_cast<ForeignWindow>(reinterpret_cast<UINT_PTR>(window));
}

// A window that is there; a number that names none is refused before any message goes out.
HWND existing(ForeignWindow window) {
  HWND handle = handleOf(window);
  return window != 0 && IsWindow(handle) ? handle : nullptr;
}

struct TitleSearch {
  std::wstring part;
  std::vector<ForeignWindow> found;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TitleSearch*>(context);
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  if (title.find(search->part) != std::wstring::npos) search->found.push_back(numberOf(window));
  return TRUE;
}

}  // namespace

std::vector<ForeignWindow> findWindowsByTitle(std::u16string_view titlePart) {
  TitleSearch search{windows::wide(titlePart), {}};
  EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool hideWindow(ForeignWindow window) {
  HWND handle = existing(window);
  if (handle == nullptr) return false;
  ShowWindow(handle, SW_HIDE);
  return true;
}

bool closeWindow(ForeignWindow window) {
  HWND handle = existing(window);
  return handle != nullptr && PostMessageW(handle, WM_CLOSE, 0, 0) != 0;
}

std::optional<ForeignWindow> dialogControl(ForeignWindow dialog, int controlId) {
  HWND handle = existing(dialog);
  if (handle == nullptr) return std::nullopt;
  HWND control = GetDlgItem(handle, controlId);
  if (control == nullptr) return std::nullopt;
  return numberOf(control);
}

bool setWindowText(ForeignWindow control, std::u16string_view text) {
  HWND handle = existing(control);
  if (handle == nullptr) return false;
  const std::wstring wide = windows::wide(text);
  DWORD_PTR result = 0;
  // The limit alone bounds the wait: SMTO_ABORTIFHUNG also gives up on a window that merely did
  // not look at its messages for 5 s, as a freshly started program on a loaded machine may not.
  const LRESULT sent = SendMessageTimeoutW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                                           SMTO_NORMAL, kSendLimitMs, &result);
  return sent != 0 && result != 0;
}

bool postButtonClick(ForeignWindow button, int controlId) {
  HWND handle = existing(button);
  if (handle == nullptr) return false;
  const WPARAM command = MAKEWPARAM(static_cast<WORD>(controlId), BN_CLICKED);
  return PostMessageW(handle, WM_COMMAND, command, reinterpret_cast<LPARAM>(handle)) &&
         PostMessageW(handle, WM_MOUSEMOVE, MK_LBUTTON, 0) &&
         PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, 0) &&
         PostMessageW(handle, WM_LBUTTONUP, MK_LBUTTON, 0);
}

}  // namespace kr::platform

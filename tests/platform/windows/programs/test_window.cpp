// A window program for the runner's tests. Its title is its command line; it has a text box
// 1039 and a button 1038. It notes in its current folder what reached it:
//   button.txt  every message posted or sent to the button that a click consists of, in order
//   clicks.txt  the text box's text at each click the window hears of
//   closed.txt  written when it is asked to close
//   shown.txt   "shown" or "hidden" at each change of its visibility
#include <windows.h>

#include <string>

namespace {

// Shows a window with a text box and a button and appends what happens to them to text files. A
// mouse click reaches noteButton first, which notes it and hands it to the button's own procedure;
// that one tells the parent, and windowProcedure notes the box's text. The handles and the
// replaced procedure are globals because a window procedure is given no other way to them here.
// WinMain creates both controls and hooks the button before it shows the window and pumps
// messages.
constexpr int kBoxId = 1039;
constexpr int kButtonId = 1038;
WNDPROC buttonProcedure = nullptr;
HWND box = nullptr;
HWND button = nullptr;

void appendLine(const wchar_t* file, const std::string& line) {
  // Opening for appending and closing after each line puts every note behind the earlier ones and
  // lets a reader see it at once. If the file cannot be opened, the line is dropped and the window
  // goes on.
  HANDLE h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  // The first call measures, the second fills. The explicit length keeps a closing null out of the
  // count, and an empty text returned earlier because a length of 0 is an error here.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                      nullptr);
  return text;
}

std::string where(LPARAM l) {
  // The halves are signed, so a point left of or above the button stays negative: 0xFFFF gives -1,
  // and 0x000A0005 gives "5,10".
  return std::to_string(static_cast<short>(LOWORD(l))) + "," + std::to_string(static_cast<short>(HIWORD(l)));
}

LRESULT CALLBACK noteButton(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      appendLine(L"button.txt", "command id=" + std::to_string(LOWORD(w)) +
                                    (reinterpret_cast<HWND>(l) == window ? " from=button" : " from=other"));
      break;
    case WM_MOUSEMOVE:
      appendLine(L"button.txt", "move flags=" + std::to_string(w) + " at=" + where(l));
      break;
    case WM_LBUTTONDOWN:
      appendLine(L"button.txt", "down flags=" + std::to_string(w) + " at=" + where(l));
      break;
    case WM_LBUTTONUP:
      appendLine(L"button.txt", "up flags=" + std::to_string(w) + " at=" + where(l));
      break;
    default:
      break;
  }
  // Noted messages are passed on as well; without this the button would neither draw itself nor
  // report a click to its parent.
  return CallWindowProcW(buttonProcedure, window, message, w, l);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // The text box reports its changes through WM_COMMAND too, so both the id and the
      // notification code are checked.
      if (LOWORD(w) == kButtonId && HIWORD(w) == BN_CLICKED) {
        wchar_t text[1024];
        const int n = GetWindowTextW(box, text, 1024);
        appendLine(L"clicks.txt", utf8(std::wstring(text, static_cast<std::size_t>(n))));
      }
      return 0;
    case WM_SHOWWINDOW:
      appendLine(L"shown.txt", w ? "shown" : "hidden");
      return DefWindowProcW(window, message, w, l);
    case WM_CLOSE:
      appendLine(L"closed.txt", "closed");
      // This sends WM_DESTROY, whose PostQuitMessage makes GetMessageW return 0 and so ends the
      // loop in WinMain.
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSW type{};
  type.lpfnWndProc = windowProcedure;
  type.hInstance = instance;
  type.lpszClassName = L"VeltrixTestWindow";
  RegisterClassW(&type);
  std::wstring title = GetCommandLineW();
  while (!title.empty() && title.front() == L' ') title.erase(title.begin());
  HWND window = CreateWindowW(type.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300, 120, nullptr,
                              nullptr, instance, nullptr);
  // For a child window the menu argument carries the control's id, hence the cast.
  box = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 280, 24, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxId)), instance, nullptr);
  button = CreateWindowW(L"BUTTON", L"Start", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 5, 40, 100, 24, window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  buttonProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(noteButton)));
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// The tool's helper inside the Windows runner's prefix. A Linux process can neither start a
// Windows program with an exact command line (the runner rebuilds it from an argument vector)
// nor reach another program's windows; this program, run by the runner in the same prefix, does
// both on the tool's behalf.
//
// Line protocol: one request line on standard input, "VERB ARG...", texts as hexadecimal UTF-8
// ("-" for an empty text), numbers in decimal. The answer on standard output is a series of
// lines ending with "end":
//   run PROGRAM COMMANDLINE FOLDER LIMITMS   out HEX ... then exit CODE | timeout | fail ERROR
//   start PROGRAM COMMANDLINE FOLDER          started PID | fail ERROR
//   path UNIXPATH                             path HEX | fail ERROR
//   find TITLEPART                            window HANDLE ...
//   hide|close WINDOW                         ok | fail ERROR
//   control WINDOW ID                         window HANDLE | fail ERROR
//   settext WINDOW TEXT                       ok | fail ERROR
//   click WINDOW ID                           ok | fail ERROR
// PROGRAM and FOLDER are host (Unix) paths; the helper turns them into the prefix's own paths.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The output reader and the main thread both answer; their lines must not mix.
class AnswerLock {
 public:
  AnswerLock() { InitializeCriticalSection(&section_); }
  ~AnswerLock() { DeleteCriticalSection(&section_); }
  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

AnswerLock answerLock;

void answer(const std::string& line) {
  answerLock.enter();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  answerLock.leave();
}

std::string hexOf(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool bytesOfHex(const std::string& hex, std::string& bytes) {
  bytes.clear();
  if (hex == "-") return true;
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digitValue(hex[i]);
    const int low = digitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::wstring wideOfUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8OfWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                      nullptr);
  return text;
}

std::string failLine(DWORD error) {
  return "fail " + std::to_string(error);
}

// The prefix's name for a host path. The runner's own "\\?\unix\" form names any host path;
// GetFullPathNameW on it is not enough, so the runner's mapping is asked through the same entry
// point that its path converter uses, with the bytes of the host path as they are.
bool windowsPathOfHost(const std::string& hostPath, std::wstring& windowsPath) {
  using DosName = WCHAR*(CDECL*)(const char*);
  static const auto dosName = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (hostPath.empty()) return false;
  if (dosName == nullptr) {
    // Not under the runner: host paths are the system's own.
    windowsPath = wideOfUtf8(hostPath);
    return true;
  }
  WCHAR* name = dosName(hostPath.c_str());
  if (name == nullptr) return false;
  windowsPath = name;
  HeapFree(GetProcessHeap(), 0, name);
  return true;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

struct StartRequest {
  std::wstring program;
  std::wstring commandLine;
  std::wstring folder;
};

bool startRequestOf(std::istringstream& in, StartRequest& request, std::string& failure) {
  std::string programHex, lineHex, folderHex, program, line, folder;
  in >> programHex >> lineHex >> folderHex;
  if (!bytesOfHex(programHex, program) || !bytesOfHex(lineHex, line) || !bytesOfHex(folderHex, folder)) {
    failure = failLine(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!windowsPathOfHost(program, request.program)) {
    failure = failLine(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!folder.empty() && !windowsPathOfHost(folder, request.folder)) {
    failure = failLine(ERROR_PATH_NOT_FOUND);
    return false;
  }
  request.commandLine = wideOfUtf8(line);
  return true;
}

// Starts the program with the command line exactly as given: with an application name,
// CreateProcessW hands the line to the child untouched.
bool createChild(const StartRequest& request, STARTUPINFOW& startup, BOOL inherit,
                 PROCESS_INFORMATION& info) {
  std::vector<wchar_t> line(request.commandLine.begin(), request.commandLine.end());
  line.push_back(L'\0');
  return CreateProcessW(request.program.c_str(), line.data(), nullptr, nullptr, inherit, 0, nullptr,
                        request.folder.empty() ? nullptr : request.folder.c_str(), &startup, &info) != 0;
}

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                     nullptr);
}

DWORD WINAPI forwardOutput(void* readEnd) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(static_cast<HANDLE>(readEnd), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    answer("out " + hexOf(buffer, got));
  }
  return 0;
}

void runVerb(std::istringstream& in) {
  StartRequest request;
  std::string failure;
  if (!startRequestOf(in, request, failure)) return answer(failure);
  unsigned long limitMs = 0;
  in >> limitMs;

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 1 << 20))
    return answer(failLine(GetLastError()));
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(openNul(GENERIC_READ));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_MINIMIZE;
  startup.hStdInput = input.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  PROCESS_INFORMATION info{};
  if (!createChild(request, startup, TRUE, info)) return answer(failLine(GetLastError()));
  Handle process(info.hProcess), thread(info.hThread);
  writeEnd.reset();

  Handle reader(CreateThread(nullptr, 0, forwardOutput, readEnd.get(), 0, nullptr));
  if (reader.get() == nullptr) forwardOutput(readEnd.get());
  const DWORD waited =
      WaitForSingleObject(process.get(), limitMs == 0 ? INFINITE : static_cast<DWORD>(limitMs));
  const bool timedOut = waited == WAIT_TIMEOUT;
  if (timedOut) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
  }
  // A program it started in turn may keep the pipe open: what is left then is not waited for.
  if (reader.get() != nullptr && WaitForSingleObject(reader.get(), 2000) == WAIT_TIMEOUT) {
    CancelSynchronousIo(reader.get());
    WaitForSingleObject(reader.get(), 2000);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  answer(timedOut ? std::string("timeout") : "exit " + std::to_string(code));
}

void startVerb(std::istringstream& in) {
  StartRequest request;
  std::string failure;
  if (!startRequestOf(in, request, failure)) return answer(failure);
  // The program outlives this helper: it gets no handle of ours, so the tool's pipe is not held.
  Handle input(openNul(GENERIC_READ)), output(openNul(GENERIC_WRITE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION info{};
  if (!createChild(request, startup, TRUE, info)) return answer(failLine(GetLastError()));
  Handle process(info.hProcess), thread(info.hThread);
  // Returns once the program takes input, so that its window can be looked for at once.
  WaitForInputIdle(process.get(), 5000);
  answer("started " + std::to_string(info.dwProcessId));
}

void pathVerb(std::istringstream& in) {
  std::string hex, host;
  in >> hex;
  std::wstring windowsPath;
  if (!bytesOfHex(hex, host) || !windowsPathOfHost(host, windowsPath))
    return answer(failLine(ERROR_PATH_NOT_FOUND));
  const std::string text = utf8OfWide(windowsPath);
  answer("path " + hexOf(text.data(), text.size()));
}

struct TitleSearch {
  std::wstring part;
  std::vector<HWND> found;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TitleSearch*>(context);
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  if (title.find(search->part) != std::wstring::npos) search->found.push_back(window);
  return TRUE;
}

void findVerb(std::istringstream& in) {
  std::string hex, part;
  in >> hex;
  if (!bytesOfHex(hex, part)) return answer(failLine(ERROR_INVALID_PARAMETER));
  TitleSearch search{wideOfUtf8(part), {}};
  EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    answer("window " + std::to_string(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window))));
  }
}

HWND windowOf(std::istringstream& in) {
  unsigned long long number = 0;
  in >> number;
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(number));
  return number != 0 && IsWindow(window) ? window : nullptr;
}

void okOrFail(bool ok) {
  answer(ok ? std::string("ok") : failLine(GetLastError()));
}

void hideVerb(std::istringstream& in) {
  HWND window = windowOf(in);
  if (window == nullptr) return answer(failLine(ERROR_INVALID_WINDOW_HANDLE));
  ShowWindow(window, SW_HIDE);
  answer("ok");
}

void closeVerb(std::istringstream& in) {
  HWND window = windowOf(in);
  if (window == nullptr) return answer(failLine(ERROR_INVALID_WINDOW_HANDLE));
  okOrFail(PostMessageW(window, WM_CLOSE, 0, 0) != 0);
}

void controlVerb(std::istringstream& in) {
  HWND dialog = windowOf(in);
  int id = 0;
  in >> id;
  if (dialog == nullptr) return answer(failLine(ERROR_INVALID_WINDOW_HANDLE));
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return answer(failLine(ERROR_CONTROL_ID_NOT_FOUND));
  answer("window " + std::to_string(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(control))));
}

void setTextVerb(std::istringstream& in) {
  HWND control = windowOf(in);
  std::string hex, text;
  in >> hex;
  if (control == nullptr) return answer(failLine(ERROR_INVALID_WINDOW_HANDLE));
  if (!bytesOfHex(hex, text)) return answer(failLine(ERROR_INVALID_PARAMETER));
  const std::wstring wide = wideOfUtf8(text);
  DWORD_PTR result = 0;
  // A program that stopped answering must not hold the tool: the send gives up after a while. The
  // limit alone bounds it (SMTO_ABORTIFHUNG also gives up on a window that merely did not look at
  // its messages for 5 s, as a freshly started program on a loaded machine may not).
  const LRESULT sent = SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                                           SMTO_NORMAL, 10000, &result);
  okOrFail(sent != 0 && result != 0);
}

void clickVerb(std::istringstream& in) {
  HWND button = windowOf(in);
  int id = 0;
  in >> id;
  if (button == nullptr) return answer(failLine(ERROR_INVALID_WINDOW_HANDLE));
  const WPARAM command = MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED);
  const bool ok = PostMessageW(button, WM_COMMAND, command, reinterpret_cast<LPARAM>(button)) &&
                  PostMessageW(button, WM_MOUSEMOVE, MK_LBUTTON, 0) &&
                  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, 0) &&
                  PostMessageW(button, WM_LBUTTONUP, MK_LBUTTON, 0);
  okOrFail(ok);
}

void serve(const std::string& request) {
  std::istringstream in(request);
  std::string verb;
  in >> verb;
  if (verb == "run") {
    runVerb(in);
  } else if (verb == "start") {
    startVerb(in);
  } else if (verb == "path") {
    pathVerb(in);
  } else if (verb == "find") {
    findVerb(in);
  } else if (verb == "hide") {
    hideVerb(in);
  } else if (verb == "close") {
    closeVerb(in);
  } else if (verb == "control") {
    controlVerb(in);
  } else if (verb == "settext") {
    setTextVerb(in);
  } else if (verb == "click") {
    clickVerb(in);
  } else {
    answer(failLine(ERROR_INVALID_FUNCTION));
  }
}

}  // namespace

int main() {
  std::string request;
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') request.push_back(static_cast<char>(c));
  if (!request.empty() && request.back() == '\r') request.pop_back();
  serve(request);
  answer("end");
  return 0;
}

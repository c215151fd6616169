/* A stand-in for AIT's window program "DownloadTool.exe", run under the Windows runner in tests
 * and the demo. Its window carries the text box 1039 (the output path) and the start button
 * 1038. A click on the button writes the output file named in the box from the files directly in
 * "CodeRes\" beside the program:
 *
 *   "KRAITSD1", file count (32-bit little-endian), then per file in name order: name length
 *   (32-bit), the name's bytes, size (32-bit), the file's bytes.
 *
 * The file appears whole (written beside the target, then renamed over it). "standin.txt"
 * beside the program may hold "ignore-clicks=N": the first N clicks after the start or after the
 * last written file do nothing (the file is read at every click, so a test may change it between
 * runs). Each click is
 * noted in "clicks.log" beside the program with the messages that made it: C (WM_COMMAND with
 * the button's number and handle), M (WM_MOUSEMOVE), D and U (the left button down and up, each
 * with the left-button flag). */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#define PATH_BOX 1039
#define START_BUTTON 1038
#define MAX_FILES 64
#define SEQUENCE_MAX 32

static const wchar_t kTitle[] = L"AIT DownloadTool  4.2.4.3";
static wchar_t gFolder[MAX_PATH];
static HWND gBox;
static HWND gButton;
static WNDPROC gButtonProc;
static int gIgnoreClicks;
static int gClicks;
static char gSequence[SEQUENCE_MAX];

static void inFolder(wchar_t* out, size_t capacity, const wchar_t* name) {
  _snwprintf(out, capacity, L"%ls%ls", gFolder, name);
  out[capacity - 1] = 0;
}

static void readScenario(void) {
  gIgnoreClicks = 0;
  wchar_t path[MAX_PATH];
  inFolder(path, MAX_PATH, L"standin.txt");
  FILE* file = _wfopen(path, L"r");
  if (file == NULL) return;
  char line[128];
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, "ignore-clicks=", 14) == 0) gIgnoreClicks = atoi(line + 14);
  }
  fclose(file);
}

static void noteClick(const char* outcome) {
  wchar_t path[MAX_PATH];
  inFolder(path, MAX_PATH, L"clicks.log");
  FILE* file = _wfopen(path, L"a");
  if (file == NULL) return;
  fprintf(file, "click %d %s %s\n", gClicks, gSequence, outcome);
  fclose(file);
}

static void putWord(FILE* out, unsigned long value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = (unsigned char)(value >> (8 * i));
  fwrite(bytes, 1, 4, out);
}

static int byName(const void* a, const void* b) {
  return wcscmp((const wchar_t*)a, (const wchar_t*)b);
}

/* The names of the files directly in "CodeRes\", sorted. */
static int listCodeFiles(wchar_t names[MAX_FILES][MAX_PATH]) {
  wchar_t pattern[MAX_PATH];
  inFolder(pattern, MAX_PATH, L"CodeRes\\*");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  int count = 0;
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && count < MAX_FILES) {
      wcsncpy(names[count], found.cFileName, MAX_PATH - 1);
      names[count][MAX_PATH - 1] = 0;
      ++count;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  qsort(names, (size_t)count, sizeof names[0], byName);
  return count;
}

static int copyFile(FILE* out, const wchar_t* name) {
  wchar_t relative[MAX_PATH];
  wchar_t path[MAX_PATH];
  _snwprintf(relative, MAX_PATH, L"CodeRes\\%ls", name);
  relative[MAX_PATH - 1] = 0;
  inFolder(path, MAX_PATH, relative);
  FILE* in = _wfopen(path, L"rb");
  if (in == NULL) return 0;
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char narrow[MAX_PATH];
  int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, NULL, NULL) - 1;
  putWord(out, (unsigned long)length);
  fwrite(narrow, 1, (size_t)length, out);
  putWord(out, (unsigned long)size);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
  fclose(in);
  return 1;
}

static int writeOutput(void) {
  wchar_t target[MAX_PATH];
  wchar_t partial[MAX_PATH + 8];
  if (GetWindowTextW(gBox, target, MAX_PATH) <= 0) return 0;
  _snwprintf(partial, MAX_PATH + 8, L"%ls.part", target);
  partial[MAX_PATH + 7] = 0;
  static wchar_t names[MAX_FILES][MAX_PATH];
  const int count = listCodeFiles(names);
  FILE* out = _wfopen(partial, L"wb");
  if (out == NULL) return 0;
  fwrite("KRAITSD1", 1, 8, out);
  putWord(out, (unsigned long)count);
  int ok = 1;
  for (int i = 0; i < count; ++i) ok = ok && copyFile(out, names[i]);
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    DeleteFileW(partial);
    return 0;
  }
  return MoveFileExW(partial, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

static void noteMessage(char kind) {
  size_t length = strlen(gSequence);
  if (length + 1 < SEQUENCE_MAX) {
    gSequence[length] = kind;
    gSequence[length + 1] = 0;
  }
}

static void click(void) {
  ++gClicks;
  readScenario();
  if (gClicks <= gIgnoreClicks) {
    noteClick("ignored");
  } else if (writeOutput()) {
    noteClick("written");
    gClicks = 0;
  } else {
    noteClick("failed");
  }
  gSequence[0] = 0;
}

static LRESULT CALLBACK buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == START_BUTTON && (HWND)lParam == window) noteMessage('C');
      return 0;
    case WM_MOUSEMOVE:
      noteMessage('M');
      break;
    case WM_LBUTTONDOWN:
      if (wParam & MK_LBUTTON) noteMessage('D');
      return 0;
    case WM_LBUTTONUP:
      noteMessage('U');
      click();
      return 0;
    default:
      break;
  }
  return CallWindowProcW(gButtonProc, window, message, wParam, lParam);
}

static LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      gBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10,
                             360, 24, window, (HMENU)(INT_PTR)PATH_BOX, NULL, NULL);
      gButton = CreateWindowExW(0, L"BUTTON", L"Start", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 44, 100,
                                28, window, (HMENU)(INT_PTR)START_BUTTON, NULL, NULL);
      gButtonProc = (WNDPROC)SetWindowLongPtrW(gButton, GWLP_WNDPROC, (LONG_PTR)buttonProc);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

static void findFolder(void) {
  GetModuleFileNameW(NULL, gFolder, MAX_PATH);
  wchar_t* slash = wcsrchr(gFolder, L'\\');
  if (slash != NULL) slash[1] = 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  findFolder();
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = mainProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"KrDownloadToolStandIn";
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 400, 120, NULL, NULL, instance, NULL);
  if (window == NULL) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

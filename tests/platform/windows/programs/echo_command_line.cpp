// A console program for the runner's tests: prints the command line it received exactly, and
// does what the words of that line ask.
//   --exit N         ends with exit code N (may be written as 0x...)
//   --bytes          writes every byte value and a GBK line to standard output, a line to standard error
//   --hang           never ends
//   --cwd            prints its current folder
//   --read PATH      prints the bytes of the file PATH (the rest of the line)
//   --marker NAME    creates the file NAME in its current folder (the rest of the line)
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

void writeTo(DWORD which, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                      nullptr);
  return text;
}

// The text after `option` and one blank, up to the end of the line.
std::wstring restAfter(const std::wstring& line, const std::wstring& option) {
  const std::size_t at = line.find(option);
  if (at == std::wstring::npos || at + option.size() + 1 > line.size()) return {};
  return line.substr(at + option.size() + 1);
}

}  // namespace

int main() {
  const std::wstring line = GetCommandLineW();
  writeTo(STD_OUTPUT_HANDLE, "cmdline:[" + utf8(line) + "]\n");
  if (line.find(L"--bytes") != std::wstring::npos) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    writeTo(STD_OUTPUT_HANDLE, all);
    writeTo(STD_OUTPUT_HANDLE, "\n\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF.\r\n");
    writeTo(STD_ERROR_HANDLE, "to standard error\n");
  }
  if (line.find(L"--cwd") != std::wstring::npos) {
    wchar_t folder[1024];
    const DWORD n = GetCurrentDirectoryW(1024, folder);
    writeTo(STD_OUTPUT_HANDLE, "cwd:[" + utf8(std::wstring(folder, n)) + "]\n");
  }
  if (const std::wstring path = restAfter(line, L"--read"); !path.empty()) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    char buffer[4096];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    writeTo(STD_OUTPUT_HANDLE, "read:[" + std::string(buffer, got) + "]\n");
  }
  if (const std::wstring name = restAfter(line, L"--marker"); !name.empty()) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(file);
  }
  if (line.find(L"--hang") != std::wstring::npos) Sleep(INFINITE);
  if (const std::size_t at = line.find(L"--exit "); at != std::wstring::npos) {
    return static_cast<int>(std::wcstoul(line.c_str() + at + 7, nullptr, 0));
  }
  return 0;
}

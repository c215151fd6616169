#include "platform/windows/child_process.h"

#include <vector>

namespace kr::platform::windows {
namespace {

// ERROR_ELEVATION_REQUIRED, which mingw's headers lack: the program asks for administrator rights.
constexpr DWORD kElevationRequired = 740;

Handle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                            0, nullptr));
}

}  // namespace

StartFailure failureOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return StartFailure::NotFound;
    case ERROR_ACCESS_DENIED:
    case kElevationRequired:
      return StartFailure::Denied;
    default:
      return StartFailure::Other;
  }
}

std::optional<Child> startChild(const ChildStart& start, DWORD& error) {
  Child child;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = start.show;
  Handle input;
  Handle writeEnd;
  if (start.captureOutput) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!CreatePipe(&readRaw, &writeRaw, &inheritable, 1 << 16)) {
      error = GetLastError();
      return std::nullopt;
    }
    child.output = Handle(readRaw);
    writeEnd = Handle(writeRaw);
    SetHandleInformation(child.output.get(), HANDLE_FLAG_INHERIT, 0);
    input = openNul(GENERIC_READ);
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
  }
  std::vector<wchar_t> line(start.commandLine.begin(), start.commandLine.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION info{};
  // Only the pipe is inherited, and only when there is one: the tool's devices, packages and
  // sockets are not the child's business.
  const BOOL inherit = start.captureOutput ? TRUE : FALSE;
  if (!CreateProcessW(start.program.c_str(), line.data(), nullptr, nullptr, inherit,
                      CREATE_UNICODE_ENVIRONMENT, nullptr,
                      start.folder.empty() ? nullptr : start.folder.c_str(), &startup, &info)) {
    error = GetLastError();
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  child.process = Handle(info.hProcess);
  return child;
}

// The pipe is looked at between short waits on the child, so that a writer the child left behind
// (a program it started in turn) cannot hold the caller: once the child has ended, what is
// waiting in the pipe is read and the rest is left.
bool pumpUntilEnd(Child& child, const OutputSink* sink, DWORD limitMs) {
  const ULONGLONG deadline = limitMs == 0 ? 0 : GetTickCount64() + limitMs;
  std::vector<std::uint8_t> buffer(65536);
  bool ended = false;
  for (;;) {
    DWORD waiting = 0;
    const bool open = child.output.valid() &&
                      PeekNamedPipe(child.output.get(), nullptr, 0, nullptr, &waiting, nullptr) != 0;
    if (open && waiting > 0) {
      DWORD got = 0;
      const DWORD want = waiting < buffer.size() ? waiting : static_cast<DWORD>(buffer.size());
      if (ReadFile(child.output.get(), buffer.data(), want, &got, nullptr) && got > 0 && sink != nullptr &&
          *sink)
        (*sink)(std::span<const std::uint8_t>(buffer.data(), got));
      continue;
    }
    if (ended) break;
    ended = WaitForSingleObject(child.process.get(), open ? 10 : 100) == WAIT_OBJECT_0;
    if (!ended && deadline != 0 && GetTickCount64() >= deadline) {
      TerminateProcess(child.process.get(), 1);
      WaitForSingleObject(child.process.get(), INFINITE);
      return false;
    }
  }
  return true;
}

int exitCodeOf(const Child& child) {
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace kr::platform::windows

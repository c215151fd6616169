#include "platform/windows_programs.h"

#include "platform/fs.h"
#include "platform/windows/child_process.h"

namespace kr::platform {
namespace {

WindowsProgramResult failedBefore(StartFailure failure) {
  WindowsProgramResult result;
  result.failure = failure;
  return result;
}

// With an application name, CreateProcessW hands the command line to the program untouched.
windows::ChildStart childOf(const WindowsProgramStart& start, bool capture, WORD show) {
  windows::ChildStart child;
  child.program = windows::widePath(start.program);
  child.commandLine = windows::wide(start.commandLine);
  child.folder = windows::widePath(start.workingFolder);
  child.captureOutput = capture;
  child.show = show;
  return child;
}

}  // namespace

// The chip makers' programs run natively here: no runner, no helper.
WindowsProgramResult runWindowsProgram(const WindowsProgramStart& start, const OutputSink* capture) {
  if (!isRegularFile(start.program)) return failedBefore(StartFailure::NotFound);
  DWORD error = 0;
  auto child = windows::startChild(childOf(start, true, SW_MINIMIZE), error);
  if (!child) return failedBefore(windows::failureOfError(error));
  WindowsProgramResult result;
  if (!windows::pumpUntilEnd(*child, capture, start.timeoutMs)) {
    result.timedOut = true;
    return result;
  }
  result.exitCode = windows::exitCodeOf(*child);
  return result;
}

WindowsProgramResult startWindowsProgram(const WindowsProgramStart& start) {
  if (!isRegularFile(start.program)) return failedBefore(StartFailure::NotFound);
  DWORD error = 0;
  auto child = windows::startChild(childOf(start, false, SW_SHOWNORMAL), error);
  if (!child) return failedBefore(windows::failureOfError(error));
  // Returns once the program takes input, so that its window can be looked for at once.
  WaitForInputIdle(child->process.get(), 5000);
  return WindowsProgramResult{};
}

// A path of this system is already the one the program sees; only the separators become the
// system's own.
std::optional<std::u16string> windowsPathOf(std::u16string_view hostPath) {
  if (hostPath.empty()) return std::nullopt;
  const std::wstring native = windows::widePath(hostPath);
  std::wstring full(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return std::nullopt;
  full.resize(length);
  return windows::fromWide(full);
}

bool prepareWindowsPrefix() {
  return true;
}

bool windowsProgramsMayRun() {
  return true;
}

}  // namespace kr::platform

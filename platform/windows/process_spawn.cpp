#include "platform/process_spawn.h"

#include <vector>

#include "platform/windows/child_process.h"

namespace kr::platform {
namespace {

using windows::wide;

// One argument as the runtime library's parser reads it back: quoted when it holds a blank or
// a quote or is empty; backslashes doubled only where a quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::wstring commandLineOf(const std::vector<std::u16string>& arguments) {
  std::wstring line;
  for (const std::u16string& argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    appendQuoted(line, wide(argument));
  }
  return line;
}

bool hasFolder(const std::wstring& program) {
  return program.find_first_of(L"\\/:") != std::wstring::npos;
}

// The file that runs: a bare name is looked up as the system does (the search path, ".exe"
// appended); any other path is the caller's, relative to the caller's current folder.
std::optional<std::wstring> programFile(const ProgramStart& start, DWORD& error) {
  const std::wstring program = wide(start.program);
  if (!start.searchPath || hasFolder(program)) {
    std::wstring full(32768, L'\0');
    const DWORD length =
        GetFullPathNameW(program.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
      error = GetLastError();
      return std::nullopt;
    }
    full.resize(length);
    return full;
  }
  std::wstring found(32768, L'\0');
  const DWORD length =
      SearchPathW(nullptr, program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
  if (length == 0 || length >= found.size()) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  found.resize(length);
  return found;
}

StartResult failed(DWORD error) {
  return StartResult{windows::failureOfError(error), static_cast<int>(error), 0};
}

std::optional<windows::Child> start(const ProgramStart& start, bool capture, DWORD& error) {
  if (start.program.empty()) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  const auto file = programFile(start, error);
  if (!file) return std::nullopt;
  windows::ChildStart child;
  child.program = *file;
  child.commandLine =
      start.arguments.empty() ? commandLineOf({start.program}) : commandLineOf(start.arguments);
  child.folder = wide(start.workingFolder);
  child.captureOutput = capture;
  return windows::startChild(child, error);
}

}  // namespace

StartResult runProgram(const ProgramStart& program, const OutputSink* capture) {
  DWORD error = 0;
  auto child = start(program, capture != nullptr, error);
  if (!child) return failed(error);
  windows::pumpUntilEnd(*child, capture, 0);
  StartResult result;
  result.exitCode = windows::exitCodeOf(*child);
  return result;
}

// Nothing to reap on this system: the handle is closed and the program runs on.
StartResult startProgram(const ProgramStart& program) {
  DWORD error = 0;
  auto child = start(program, false, error);
  if (!child) return failed(error);
  return StartResult{};
}

std::optional<std::u16string> environmentValue(const char* name) {
  if (name == nullptr || name[0] == 0) return std::nullopt;
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::u16string{};
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return windows::fromWide(value);
}

}  // namespace kr::platform

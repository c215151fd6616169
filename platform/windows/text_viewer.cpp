#include "platform/text_viewer.h"

#include <cstdlib>

#include "kr_settings.h"
#include "platform/codepage.h"
#include "platform/process_spawn.h"
#include "platform/windows/wide.h"

// After windows.h.
#include <shellapi.h>

namespace kr::platform {
namespace {

// The program that the system opens text files with ("open" on the file): not waited for.
bool openWithAssociatedProgram(std::u16string_view path) {
  const std::wstring file = windows::widePath(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != 0;
}

}  // namespace

// A viewer named by the variable (the tests' stand-in) or the build setting comes first, as on
// the other systems; without one the shell's own choice shows the file.
bool showTextFile(std::u16string_view path) {
  if (path.empty()) return false;
  const auto override = environmentValue("VELTRIX_TEXT_VIEWER");
  const std::u16string viewer = override ? *override : utf8ToUtf16(kr::settings::kTextViewer);
  if (viewer.empty()) return openWithAssociatedProgram(path);
  ProgramStart start;
  start.program = viewer;
  start.arguments = {viewer, std::u16string(path)};
  return startProgram(start).failure == StartFailure::None;
}

}  // namespace kr::platform

#include "platform/text_viewer.h"

#include <cstdlib>

#include "kr_settings.h"
#include "platform/codepage.h"
#include "platform/process_spawn.h"

namespace kr::platform {

bool showTextFile(std::u16string_view path) {
  if (path.empty()) return false;
  const char* override = std::getenv("VELTRIX_TEXT_VIEWER");
  const std::u16string viewer = utf8ToUtf16(override != nullptr ? override : kr::settings::kTextViewer);
  if (viewer.empty()) return false;
  ProgramStart start;
  start.program = viewer;
  start.arguments = {viewer, std::u16string(path)};
  return startProgram(start).failure == StartFailure::None;
}

}  // namespace kr::platform

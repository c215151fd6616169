#include "app/device_options/path_arguments.h"

#include <cstdio>

#include "foundation/dir.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace kr::cli {
namespace {

bool isUtf8(const std::string& name) {
  return platform::utf16ToUtf8(platform::utf8ToUtf16(name)) == name;
}

bool refuse(const char* command, const std::string& name, const char* problem) {
  std::fprintf(stderr, "%s: the file name \"%s\" %s.\n", command, printableName(name).c_str(), problem);
  return false;
}

}  // namespace

std::string printableName(const std::string& name) {
  const bool utf8 = isUtf8(name);
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::u16string> pathArgument(const char* command, const std::string& name) {
  if (name.empty()) {
    std::fprintf(stderr, "%s: no file name given.\n", command);
    return std::nullopt;
  }
  if (!isUtf8(name)) {
    refuse(command, name, "is not valid UTF-8, so no path can name that file exactly; rename the file");
    return std::nullopt;
  }
  std::u16string path = platform::fromNativePath(name);
  // Where the system's own separator is the slash, a backslash in a name is an ordinary
  // character that this tool's paths would take for a separator; where it is the system's
  // separator too, the name comes back unchanged and is a path like any other.
  if (platform::toNativePath(path) != name) {
    refuse(command, name,
           name.find('\\') != std::string::npos
               ? "holds a backslash, which this tool takes for a folder separator; rename the file"
               : "cannot be kept exactly as a path");
    return std::nullopt;
  }
  if (path.size() >= KR_PATH_CAPACITY) {
    refuse(command, name, "is longer than the 1023 characters a path may have");
    return std::nullopt;
  }
  return path;
}

}  // namespace kr::cli

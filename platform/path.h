// Paths are UTF-16 in the subsystems and take the OS form only here.
#pragma once

#include <string>
#include <string_view>

namespace kr::platform {

// The separator appended where a path is extended by one component.
extern const char16_t kPathSeparator;

// True for both '/' and '\\': paths are parsed with either separator.
constexpr bool isPathSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

std::string toNativePath(std::u16string_view path);
std::u16string fromNativePath(std::string_view path);

}  // namespace kr::platform

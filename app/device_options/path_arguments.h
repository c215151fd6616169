// File names from the command line. A name reaches the system's functions as a UTF-16 path and
// goes back to bytes below them; a name that does not come back as the same bytes would open or
// write another file, so such a name is refused with a message that says why.
#pragma once

#include <optional>
#include <string>

namespace kr::cli {

// The UTF-16 path of `name`, or nothing, with a message on stderr naming the command and the
// problem: no name, bytes that are not UTF-8, a backslash where the system does not separate
// folders with it (the tool's paths take it for a separator), or more than the 1023 characters
// that a path may have.
std::optional<std::u16string> pathArgument(const char* command, const std::string& name);

// The name as it can be printed: control characters, and every byte of a name that is not UTF-8,
// as \xNN.
std::string printableName(const std::string& name);

}  // namespace kr::cli

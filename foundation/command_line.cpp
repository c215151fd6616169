/*
 * Splits a command line in one pass with an index that moves forward only. The program name is
 * taken first under its own rule, in which backslashes have no special meaning; the arguments
 * after it go through the backslash and quote rules. A blank line gives an empty vector.
 */
#include "foundation/command_line.h"

namespace kr {
namespace {

bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::size_t skipBlanks(std::u16string_view line, std::size_t i) {
  while (i < line.size() && isBlank(line[i])) ++i;
  return i;
}

}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = skipBlanks(line, 0);
  if (i == line.size()) return arguments;

  std::u16string program;
  if (line[i] == u'"') {
    const std::size_t close = line.find(u'"', i + 1);
    const std::size_t end = close == std::u16string_view::npos ? line.size() : close;
    program.assign(line.substr(i + 1, end - i - 1));
    // Text right after the closing quote still joins the program name: "a b"c gives a bc. Without
    // a closing quote the name runs to the end of the line.
    i = end == line.size() ? end : end + 1;
  }
  while (i < line.size() && !isBlank(line[i])) program.push_back(line[i++]);
  arguments.push_back(program);

  for (i = skipBlanks(line, i); i < line.size(); i = skipBlanks(line, i)) {
    std::u16string argument;
    bool quoted = false;
    while (i < line.size()) {
      const char16_t c = line[i];
      if (c == u'\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++count;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote. After an even
        // count the quote is left unread, so the next round treats it as a delimiter.
        if (i < line.size() && line[i] == u'"') {
          argument.append(count / 2, u'\\');
          if (count % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
        } else {
          argument.append(count, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      if (isBlank(c) && !quoted) break;
      argument.push_back(c);
      ++i;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace kr

// Command lines as one text, the form in which the chip makers' programs take their arguments,
// and their split into an argument vector by the rules of the Windows runtime library:
// blanks separate arguments outside double quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part, 2n+1 give n backslashes and a
// literal quote; inside quotes "" is a literal quote; other backslashes are literal. The first
// argument (the program) ends at the next blank or, when it starts with a quote, at the next quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr {

std::vector<std::u16string> splitCommandLine(std::u16string_view line);

}  // namespace kr

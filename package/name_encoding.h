// The encodings in which this tool reads the names of a package's lists. Most names are read in
// the ANSI code page, as the devices' own names are, and are matched byte for byte; the names
// that the data selection window draws, a country's third name and a voice set's second name,
// are read as UTF-8. The package tool writes every name in the encoding given here, and its
// listing decodes every name the same way, so that the three always agree.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kr::package {

enum class NameEncoding { ansiCodePage, utf8 };

inline constexpr NameEncoding kProvinceNameEncoding = NameEncoding::ansiCodePage;
inline constexpr std::array<NameEncoding, 3> kCountryNameEncodings = {
    NameEncoding::ansiCodePage, NameEncoding::ansiCodePage, NameEncoding::utf8};
inline constexpr std::array<NameEncoding, 2> kVoiceNameEncodings = {NameEncoding::ansiCodePage,
                                                                    NameEncoding::utf8};

// The text of a name field as the readers take it: up to its first zero byte or the end of the
// field, decoded from its encoding; bytes that are not valid there become U+FFFD.
std::u16string nameText(std::string_view field, NameEncoding encoding);

// A fixed-size name field of a package record.
template <std::size_t N>
std::u16string nameText(const char (&field)[N], NameEncoding encoding) {
  return nameText(std::string_view(field, N), encoding);
}

}  // namespace kr::package

// The files of a simulated disk device, and how names are matched on it: without regard to
// letter case, as on FAT.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kr::sim::disk_names {

inline constexpr std::string_view kMainSetting = "main.dat";
inline constexpr std::string_view kClientId = "apn.dat";
inline constexpr std::string_view kSettings = "set.dat";
inline constexpr std::string_view kChannel = "temp.bin";
inline constexpr std::string_view kModeSwitch = "1.txt";

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same(text.substr(0, prefix.size()), prefix);
}

inline std::string lowered(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

}  // namespace kr::sim::disk_names

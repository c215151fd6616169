// The lists of trusted chip makers' programs: SHA-256 digests of program files, one per line as
// "HEX name" (the name is a note for people, kept and given out without control characters; '#'
// starts a comment line). Lines that are not of that form are left out with a log line, so a
// damaged list trusts less, never more. The list installed with the tool is read only; the
// user's own list lives in the user's configuration folder and is saved whole, atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TrustEntry {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string name;    // may be empty
};

struct TrustList {
  std::vector<TrustEntry> entries;
};

// The digest in its lower-case form, or nullopt when `text` is not 64 hexadecimal digits.
std::optional<std::string> KR_Trust_normaliseDigest(std::string_view text);

// The entries of the list file; a missing file is an empty list, an unreadable one nullopt.
std::optional<TrustList> KR_Trust_readList(const std::u16string& path);
// Replaces the file with the list (folders made as needed); 1 or 0 with `reason`.
int KR_Trust_saveList(const std::u16string& path, const TrustList& list, std::string* reason);
int KR_Trust_listHas(const TrustList& list, std::string_view sha256);

// The list installed with the tool: VELTRIX_TRUSTED_PROGRAMS when set, else
// ../share/veltrix/trusted-programs.txt from the program's folder, else the source tree's copy
// in a build tree.
std::u16string KR_Trust_installedListPath();
// The user's list: $XDG_CONFIG_HOME/veltrix/trusted-programs.txt (or ~/.config/...); empty when
// the user has no configuration folder.
std::u16string KR_Trust_userListPath();

// Adds (or renames) and removes entries of the user's list; 1 or 0 with `reason`. Removing a
// digest that is not there is 0.
int KR_Trust_addUserDigest(std::string_view sha256, std::string_view name, std::string* reason);
int KR_Trust_removeUserDigest(std::string_view sha256, std::string* reason);

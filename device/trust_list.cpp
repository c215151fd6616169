#include "device/trust_list.h"

#include <cctype>
#include <cstdint>
#include <span>
#include <sstream>

#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process_spawn.h"
#include "platform/program_location.h"

namespace {

constexpr char16_t kListName[] = u"trusted-programs.txt";
constexpr std::size_t kDigestDigits = 64;

// Adds a separator only where one is missing: "/home/a" and ".config" give "/home/a/.config", and
// "/" gives "/.config". An empty folder yields the bare name, a relative path, so callers check
// for an empty folder first.
std::u16string joined(std::u16string folder, std::u16string_view name) {
  if (!folder.empty() && !kr::platform::isPathSeparator(folder.back()))
    folder.push_back(kr::platform::kPathSeparator);
  return folder.append(name);
}

// The casts matter because isspace is undefined for negative char values, which UTF-8 names can
// contain. Trimming also drops the '\r' that getline leaves on lines ending in CR LF. Text of
// blanks alone comes back empty.
std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// A name is a note for people, shown on terminals and in boxes: one line without control
// characters, whatever was typed or is in the file.
std::string noteOf(std::string_view name) {
  return trimmed(KR_Str_withoutControls(name));
}

// One line of a list: an entry, nothing (blank or comment), or malformed (nullopt).
std::optional<std::optional<TrustEntry>> entryOfLine(std::string_view line) {
  const std::string text = trimmed(line);
  if (text.empty() || text.front() == '#') return std::optional<TrustEntry>();
  const std::size_t blank = text.find_first_of(" \t");
  const std::optional<std::string> digest = KR_Trust_normaliseDigest(std::string_view(text).substr(0, blank));
  if (!digest) return std::nullopt;
  return std::optional<TrustEntry>(
      TrustEntry{*digest, blank == std::string::npos ? "" : noteOf(std::string_view(text).substr(blank))});
}

std::optional<std::string> readWholeFile(const std::u16string& path) {
  std::FILE* file = kr::platform::openFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // fread returns 0 both at the end and on an error, so the stream is asked before it is closed. A
  // partly read list must not pass for a whole one, because the next save would drop the entries
  // that were not read.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

std::u16string configurationFolder() {
  const std::optional<std::u16string> config = kr::platform::environmentValue("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is used instead. With neither usable
  // the result is empty.
  if (config && !config->empty() && config->front() == u'/') return *config;
  const std::optional<std::u16string> home = kr::platform::environmentValue("HOME");
  if (!home || home->empty()) return {};
  return joined(*home, u".config");
}

bool makeFoldersFor(const std::u16string& file) {
  // Starts at 1 so that the leading separator of an absolute path does not produce an empty folder
  // name. For "/a/b/f.txt" it checks "/a" and then "/a/b", parents first; the last part is the
  // file and is never made as a folder.
  for (std::size_t at = 1; at < file.size(); ++at) {
    if (!kr::platform::isPathSeparator(file[at])) continue;
    const std::u16string folder = file.substr(0, at);
    if (!kr::platform::isFolder(folder) && !kr::platform::createFolder(folder)) return false;
  }
  return true;
}

// Stores the reason if the caller wants one and returns false, which becomes 0 in the functions
// that return int.
bool fail(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return false;
}

}  // namespace

std::optional<std::string> KR_Trust_normaliseDigest(std::string_view text) {
  if (text.size() != kDigestDigits) return std::nullopt;
  std::string digest;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return digest;
}

std::optional<TrustList> KR_Trust_readList(const std::u16string& path) {
  TrustList list;
  // An empty path, or one that is not a regular file, gives an empty list rather than nullopt, so
  // the first digest can be added before the file exists.
  if (path.empty() || !kr::platform::isRegularFile(path)) return list;
  const std::optional<std::string> bytes = readWholeFile(path);
  if (!bytes) return std::nullopt;
  std::istringstream lines(*bytes);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto entry = entryOfLine(line);
    if (!entry) {
      KR_LOG("trust list %s line %d is not \"SHA256 name\": left out",
             kr::platform::utf16ToUtf8(path).c_str(), number);
    } else if (*entry) {
      list.entries.push_back(**entry);
    }
  }
  return list;
}

int KR_Trust_saveList(const std::u16string& path, const TrustList& list, std::string* reason) {
  if (path.empty()) return fail(reason, "the user has no configuration folder");
  if (!makeFoldersFor(path)) return fail(reason, "its folder cannot be made");
  // The file is rebuilt from the entries alone, so comments and malformed lines of the old file do
  // not survive a save. The header starts with '#', which makes the reader skip it.
  std::string text = "# Chip makers' programs that Veltrix may run: SHA-256 and a name\n";
  for (const TrustEntry& entry : list.entries) {
    text += entry.sha256;
    if (!entry.name.empty()) text += " " + entry.name;
    text += "\n";
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return kr::platform::replaceFile(path, std::span<const std::uint8_t>(bytes, text.size()), reason) ? 1 : 0;
}

// Compares exactly, so the digest must already be in lower case; one with upper-case letters
// matches no normalised entry.
int KR_Trust_listHas(const TrustList& list, std::string_view sha256) {
  for (const TrustEntry& entry : list.entries) {
    if (entry.sha256 == sha256) return 1;
  }
  return 0;
}

std::u16string KR_Trust_installedListPath() {
  // A set variable wins even when its file does not exist; there is no fallback to the installed
  // list, and reading that path then gives an empty list.
  if (const auto given = kr::platform::environmentValue("VELTRIX_TRUSTED_PROGRAMS")) return *given;
  if (const auto folder = kr::platform::runningProgramFolder()) {
    const std::u16string installed = joined(joined(joined(*folder, u".."), u"share/veltrix"), kListName);
    // Only an existing file is accepted, so a program started from a build tree falls through to
    // the source tree's copy when one is compiled in.
    if (kr::platform::isRegularFile(installed)) return installed;
  }
#ifdef KR_SOURCE_TRUST_LIST
  return kr::platform::fromNativePath(KR_SOURCE_TRUST_LIST);
#else
  return {};
#endif
}

std::u16string KR_Trust_userListPath() {
  const std::u16string config = configurationFolder();
  if (config.empty()) return {};
  return joined(joined(config, u"veltrix"), kListName);
}

int KR_Trust_addUserDigest(std::string_view sha256, std::string_view name, std::string* reason) {
  const std::optional<std::string> digest = KR_Trust_normaliseDigest(sha256);
  if (!digest) return fail(reason, "not a SHA-256 digest (64 hexadecimal digits)");
  const std::u16string path = KR_Trust_userListPath();
  std::optional<TrustList> list = KR_Trust_readList(path);
  if (!list) return fail(reason, "the user's trust list cannot be read");
  const std::string note = noteOf(name);
  bool found = false;
  for (TrustEntry& entry : list->entries) {
    if (entry.sha256 != *digest) continue;
    found = true;
    if (!note.empty()) entry.name = note;
  }
  if (!found) list->entries.push_back(TrustEntry{*digest, note});
  return KR_Trust_saveList(path, *list, reason);
}

int KR_Trust_removeUserDigest(std::string_view sha256, std::string* reason) {
  const std::optional<std::string> digest = KR_Trust_normaliseDigest(sha256);
  if (!digest) return fail(reason, "not a SHA-256 digest (64 hexadecimal digits)");
  const std::u16string path = KR_Trust_userListPath();
  std::optional<TrustList> list = KR_Trust_readList(path);
  if (!list) return fail(reason, "the user's trust list cannot be read");
  // Erasing removes every duplicate of the digest, so an unchanged count means that it was not
  // there. The file is then not rewritten.
  const std::size_t before = list->entries.size();
  std::erase_if(list->entries, [&](const TrustEntry& entry) { return entry.sha256 == *digest; });
  if (list->entries.size() == before) return fail(reason, "the digest is not on the user's list");
  return KR_Trust_saveList(path, *list, reason);
}

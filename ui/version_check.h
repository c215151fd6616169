// The version check: the two-line version text on the update server tells the newest package's
// version and URL. The check's result carries the text that control 100 of the main window
// shows: the version or the failure text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr::ui {

inline constexpr char16_t kFetchingVersionText[] = u"正在獲取網版本，請稍候...";
inline constexpr char16_t kVersionFailedText[] = u"獲取版本失敗，請使用本地文件更新！";
inline constexpr char16_t kNetworkVersionLabel[] = u"網絡版本號：";

// Longest version text the check reads: two lines need far less. A longer answer is a failed
// fetch, refused on its announced length before any of it is read.
inline constexpr std::int64_t kVersionTextMaxBytes = 64 * 1024;

// Longest package URL kept from a version text, terminator excluded.
inline constexpr std::size_t kPackageUrlLimit = 1023;

// Replaces the build's update server (host or host:port) when set and not empty.
inline constexpr char kUpdateServerVariable[] = "VELTRIX_UPDATE_SERVER";
// Replaces the whole version-file URL when set; set but empty, the build has none (the window
// then leaves out its network group and never fetches).
inline constexpr char kVersionUrlVariable[] = "VELTRIX_VERSION_URL";

struct VersionText {
  int version;             // the date number of line 1, above 0
  std::string packageUrl;  // line 2, at most 1023 bytes, no control characters
  // A third line "sha256=HEX": the package's SHA-256 digest, in lower case. Servers and tools that
  // know only the two lines are unaffected; a digest that is not 64 hexadecimal digits can match
  // no package, so the download then fails.
  std::optional<std::string> packageDigest;
};

// Line 1 must start (after white space) with a number above 0; line 2 is the package URL.
// Nothing when line 1 does not, or when the URL is longer than 1023 bytes or holds a control
// character.
std::optional<VersionText> parseVersionText(std::span<const std::uint8_t> text);

// How control 100 shows a network version: yymm ("2403" for 20240315) when the build setting
// kShortNetworkVersion asks for it, else the whole number.
std::u16string networkVersionText(int version);

// What the version text announced, as the front object keeps it for the next run.
struct Announcement {
  int networkVersion = -1;  // -1 when unknown
  std::string packageUrl;   // empty when unknown
  // The SHA-256 digest (lower-case hex) that the downloaded package must have, when announced.
  std::optional<std::string> packageDigest;
};

struct VersionCheck {
  bool succeeded = false;
  // What control 100 shows: "網絡版本號：" and the version, or the failure text.
  std::u16string shownText;
  Announcement announced;  // only when succeeded
};

// Fetches and reads the version text at `url` (nothing fetched for an empty one, which fails).
VersionCheck checkVersion(const std::string& url);
// The version-file URL of the build (see KR_Ui_versionUrl); empty when it has none.
std::string buildVersionUrl();

}  // namespace kr::ui

// Fills the buffer (capacity taken from the span, at most 255 characters kept) with the
// version-file URL of the build's client: its row of the client URL table, else
// "http://" + update server + "/cloud/Client/<client>/AutoUpdate.txt". 1 when not empty.
int KR_Ui_versionUrl(std::span<char> buffer);

#include "ui/version_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/stream.h"
#include "foundation/text.h"
#include "kr_settings.h"
#include "net/decimal.h"
#include "net/http.h"
#include "ui/transfer_limits.h"

namespace kr::ui {
namespace {

constexpr std::size_t kVersionUrlCapacity = 256;
constexpr std::string_view kDigestPrefix = "sha256=";

using kr::StreamPtr;

VersionCheck failedCheck() {
  return VersionCheck{false, kVersionFailedText, {}};
}

// The URL of the client's row in "name=url;name=url", if it has one.
std::optional<std::string_view> clientUrlFromTable(std::string_view table, std::string_view client) {
  while (!table.empty()) {
    // Without a further ';' find gives npos, which min turns into the table's length, so the last
    // row needs no separator.
    const std::size_t end = std::min(table.find(';'), table.size());
    const std::string_view row = table.substr(0, end);
    // The clamp matters on the last row: for "a=x;b=y" the first pass removes 4 characters, the
    // second has end 3 and removes 3, not 4, which would run past the view.
    table.remove_prefix(std::min(end + 1, table.size()));
    const std::size_t equals = row.find('=');
    // Splitting at the first '=' lets the URL contain more of them; a row without one is skipped,
    // and the first matching row wins.
    if (equals != std::string_view::npos && row.substr(0, equals) == client) return row.substr(equals + 1);
  }
  return std::nullopt;
}

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The lines of a version text, each without its line feed and trailing white space.
class VersionLines {
 public:
  explicit VersionLines(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const std::size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
      // A line feed at the very end starts no further line: "5\n" gives "5" and then nothing,
      // while "5\n\n" gives "5" and an empty line.
      if (line.empty()) return std::nullopt;
    } else {
      rest_.remove_prefix(end + 1);
    }
    while (!line.empty() && isWhiteSpace(line.back())) line.remove_suffix(1);
    return line;
  }

 private:
  // A view into the caller's text, which must outlive this object and the lines it returns.
  std::string_view rest_;
  bool done_ = false;
};

std::string versionUrl() {
  // Being set is enough here, so an empty value also ends the search, whereas an empty server
  // variable falls back to the build's server.
  if (const char* url = std::getenv(kVersionUrlVariable)) return url;
  if (const auto row = clientUrlFromTable(settings::kClientUrlTable, settings::kClientName))
    return std::string(*row);
  const char* server = std::getenv(kUpdateServerVariable);
  if (server == nullptr || *server == '\0') server = settings::kUpdateServer;
  return std::string("http://") + server + "/cloud/Client/" + settings::kClientName + "/AutoUpdate.txt";
}

}  // namespace

std::optional<VersionText> parseVersionText(std::span<const std::uint8_t> text) {
  const std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
  VersionLines lines(rest);
  const auto first = lines.next();
  if (!first) return std::nullopt;
  const auto number = net::parseLeadingInteger(*first);
  if (!number || *number <= 0 || *number > INT_MAX) return std::nullopt;
  VersionText result{static_cast<int>(*number), {}, std::nullopt};
  const auto url = lines.next();
  if (!url) return result;
  // The URL goes into a request line and onto the terminal as it stands: a cut one would name
  // another file, a control character would end the request line or move the cursor.
  if (url->size() > kPackageUrlLimit || KR_Str_hasControl(*url)) return std::nullopt;
  result.packageUrl = std::string(*url);
  if (const auto digest = lines.next(); digest && digest->starts_with(kDigestPrefix)) {
    std::string hex(digest->substr(kDigestPrefix.size()));
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    result.packageDigest = std::move(hex);
  }
  return result;
}

std::u16string networkVersionText(int version) {
  char buffer[16];
  if (settings::kShortNetworkVersion) {
    // For 20240315, 2024 % 100 gives 24 and 202403 % 100 gives 3, padded to "03".
    std::snprintf(buffer, sizeof buffer, "%02d%02d", (version / 10000) % 100, (version / 100) % 100);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d", version);
  }
  const std::string_view digits(buffer);
  return std::u16string(digits.begin(), digits.end());
}

VersionCheck checkVersion(const std::string& url) {
  StreamPtr received(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
  if (received == nullptr) return failedCheck();
  const HttpTransferLimits limits{.maxBodyBytes = kVersionTextMaxBytes,
                                  .deadlineMs = KR_Ui_transferLimits().versionDeadlineMs};
  if (!url.empty() && KR_Http_getLimited(url.c_str(), received.get(), limits, nullptr, nullptr) != 1)
    return failedCheck();
  const auto size = static_cast<std::size_t>(KR_Stream_size(received.get()));
  const std::uint8_t* bytes = KR_Stream_memoryBuffer(received.get());
  const auto parsed = parseVersionText(std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : size));
  if (!parsed) return failedCheck();
  return VersionCheck{true, kNetworkVersionLabel + networkVersionText(parsed->version),
                      Announcement{parsed->version, parsed->packageUrl, parsed->packageDigest}};
}

std::string buildVersionUrl() {
  std::array<char, kVersionUrlCapacity> url{};
  KR_Ui_versionUrl(url);
  return url.data();
}

}  // namespace kr::ui

int KR_Ui_versionUrl(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // Zeroing the whole buffer supplies the terminator, since the copy below leaves at least the
  // last byte untouched.
  std::fill(buffer.begin(), buffer.end(), '\0');
  const std::string url = kr::ui::versionUrl();
  const std::size_t n = std::min({url.size(), buffer.size() - 1, kr::ui::kVersionUrlCapacity - 1});
  std::copy_n(url.begin(), n, buffer.begin());
  return n > 0 ? 1 : 0;
}

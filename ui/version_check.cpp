#include "ui/version_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/stream.h"
#include "kr_settings.h"
#include "net/decimal.h"
#include "net/http.h"
#include "ui/main_view.h"
#include "ui/transfer_limits.h"
#include "ui/ui_state.h"

namespace kr::ui {
namespace {

constexpr std::size_t kVersionUrlCapacity = 256;
constexpr std::size_t kVersionLineCapacity = 1024;

using kr::StreamPtr;

void show(int control, std::u16string_view text) {
  if (auto* view = uiState().view()) view->setText(control, text);
}

// The URL of the client's row in "name=url;name=url", if it has one.
std::optional<std::string_view> clientUrlFromTable(std::string_view table, std::string_view client) {
  while (!table.empty()) {
    const std::size_t end = std::min(table.find(';'), table.size());
    const std::string_view row = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    const std::size_t equals = row.find('=');
    if (equals != std::string_view::npos && row.substr(0, equals) == client) return row.substr(equals + 1);
  }
  return std::nullopt;
}

std::string versionUrl() {
  if (const auto row = clientUrlFromTable(settings::kClientUrlTable, settings::kClientName))
    return std::string(*row);
  const char* server = std::getenv(kUpdateServerVariable);
  if (server == nullptr || *server == '\0') server = settings::kUpdateServer;
  return std::string("http://") + server + "/cloud/Client/" + settings::kClientName + "/AutoUpdate.txt";
}

}  // namespace

std::optional<VersionText> parseVersionText(std::span<const std::uint8_t> text) {
  // An empty text has no first line (and a null block would make a write stream). The memory
  // stream only reads here, so the block is never written through.
  if (text.empty()) return std::nullopt;
  StreamPtr stream(KR_Stream_openMemory(const_cast<std::uint8_t*>(text.data()), text.size(), KR_STREAM_READ));
  if (stream == nullptr) return std::nullopt;
  std::array<char, kVersionLineCapacity> line{};
  if (KR_Stream_readLine(stream.get(), line.data(), line.size()) < 0) return std::nullopt;
  const auto number = net::parseLeadingInteger(line.data());
  if (!number || *number <= 0 || *number > INT_MAX) return std::nullopt;
  VersionText result{static_cast<int>(*number), {}};
  if (KR_Stream_readLine(stream.get(), line.data(), line.size()) >= 0) result.packageUrl = line.data();
  return result;
}

std::u16string networkVersionText(int version) {
  char buffer[16];
  if (settings::kShortNetworkVersion) {
    std::snprintf(buffer, sizeof buffer, "%02d%02d", (version / 10000) % 100, (version / 100) % 100);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d", version);
  }
  const std::string_view digits(buffer);
  return std::u16string(digits.begin(), digits.end());
}

void fetchVersionFrom(const char* url) {
  StreamPtr received(KR_Stream_openMemory(nullptr, 0, KR_STREAM_WRITE));
  if (received == nullptr) return show(kNetworkVersionEdit, kVersionFailedText);
  const HttpTransferLimits limits{.maxBodyBytes = kVersionTextMaxBytes,
                                  .deadlineMs = KR_Ui_transferLimits().versionDeadlineMs};
  if (url != nullptr && *url != '\0' &&
      KR_Http_getLimited(url, received.get(), limits, nullptr, nullptr) != 1) {
    return show(kNetworkVersionEdit, kVersionFailedText);
  }
  const auto size = static_cast<std::size_t>(KR_Stream_size(received.get()));
  const std::uint8_t* bytes = KR_Stream_memoryBuffer(received.get());
  const auto parsed = parseVersionText(std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : size));
  if (!parsed) return show(kNetworkVersionEdit, kVersionFailedText);
  uiState().setAnnouncement(parsed->version, parsed->packageUrl);
  show(kNetworkVersionEdit, kNetworkVersionLabel + networkVersionText(parsed->version));
  if (auto* view = uiState().view()) {
    view->setEnabled(kGpsOnlyCheck, true);
    view->setEnabled(kUpdateButton, true);
  }
}

}  // namespace kr::ui

int KR_Ui_versionUrl(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  std::fill(buffer.begin(), buffer.end(), '\0');
  const std::string url = kr::ui::versionUrl();
  const std::size_t n = std::min({url.size(), buffer.size() - 1, kr::ui::kVersionUrlCapacity - 1});
  std::copy_n(url.begin(), n, buffer.begin());
  return n > 0 ? 1 : 0;
}

int KR_Ui_fetchVersion(void*) {
  std::array<char, kr::ui::kVersionUrlCapacity> url{};
  KR_Ui_versionUrl(url);
  kr::ui::fetchVersionFrom(url.data());
  return 0;
}

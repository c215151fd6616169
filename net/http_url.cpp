/*
 * Takes a request URL apart for the HTTP client. Both buffers are emptied first, then a leading
 * scheme in any letter case is dropped, the text is cut at its first slash, and a port is looked
 * for in the part before that slash. Host and path are written only after the port has passed, so
 * a refused URL leaves both buffers empty.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "net/decimal.h"
#include "net/http.h"

namespace {

constexpr std::string_view kScheme = "http://";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// Copies text cut to the buffer's capacity minus the terminator; the rest of the buffer is zero.
void copyCut(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  std::fill(buffer.begin(), buffer.end(), '\0');
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
}

}  // namespace

int KR_Http_parseUrl(const char* url, std::span<char> host, std::span<char> path, int* port) {
  copyCut({}, host);
  copyCut({}, path);
  if (url == nullptr) return -1;
  std::string_view rest(url);
  if (startsWithIgnoringCase(rest, kScheme)) rest.remove_prefix(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return -1;
  std::string_view hostPart = rest.substr(0, slash);
  int portValue = 80;
  if (const std::size_t colon = hostPart.find(':'); colon != std::string_view::npos) {
    const auto number = kr::net::parseLeadingInteger(hostPart.substr(colon + 1));
    if (!number || *number <= 0 || *number >= 65535) return -1;
    portValue = static_cast<int>(*number);
    hostPart = hostPart.substr(0, colon);
  }
  copyCut(hostPart, host);
  copyCut(rest.substr(slash), path);
  if (port != nullptr) *port = portValue;
  return 0;
}

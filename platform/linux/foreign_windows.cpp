/*
 * Turns window calls into single text requests to the helper and gathers the answer through a
 * callback that gets a verb and the rest. askOk serves the requests that act on a window,
 * askWindows those that look for some. Window numbers travel in decimal, text as the hexWord of
 * its UTF-8 form.
 */
#include "platform/foreign_windows.h"

#include <charconv>

#include "platform/codepage.h"
#include "platform/linux/wine_helper_call.h"
#include "platform/windows_programs.h"

namespace kr::platform {
namespace {

std::optional<ForeignWindow> windowNumber(std::string_view text) {
  ForeignWindow window = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), window);
  // The whole text must be one number that fits in 64 bits: "42" is taken, while "", "42x" and "0"
  // are not.
  if (error != std::errc() || end != text.data() + text.size() || window == 0) return std::nullopt;
  return window;
}

// Verbs that answer "ok" or "fail ERROR".
bool askOk(const std::string& request) {
  // Stays false unless an "ok" arrives, so a "fail" and no answer at all look the same to the
  // caller.
  bool ok = false;
  wine::askHelper(request, wine::shortVerbLimit(), [&](std::string_view verb, std::string_view) {
    if (verb == "ok") ok = true;
  });
  return ok;
}

std::vector<ForeignWindow> askWindows(const std::string& request) {
  std::vector<ForeignWindow> windows;
  wine::askHelper(request, wine::shortVerbLimit(), [&](std::string_view verb, std::string_view rest) {
    // Answers with another verb are passed over, so a failed request gives an empty list, just
    // like a search without a match.
    if (verb != "window") return;
    if (const std::optional<ForeignWindow> window = windowNumber(rest)) windows.push_back(*window);
  });
  return windows;
}

}  // namespace

std::vector<ForeignWindow> findWindowsByTitle(std::u16string_view titlePart) {
  // Without the prefix's server no window of its programs exists, and none is started to look.
  if (!windowsProgramsMayRun()) return {};
  return askWindows("find " + wine::hexWord(utf16ToUtf8(titlePart)));
}

bool hideWindow(ForeignWindow window) {
  // 0 is no window, so the request is not sent at all; the other calls that take a window do the
  // same.
  return window != 0 && askOk("hide " + std::to_string(window));
}

bool closeWindow(ForeignWindow window) {
  return window != 0 && askOk("close " + std::to_string(window));
}

std::optional<ForeignWindow> dialogControl(ForeignWindow dialog, int controlId) {
  if (dialog == 0) return std::nullopt;
  const std::vector<ForeignWindow> found =
      askWindows("control " + std::to_string(dialog) + " " + std::to_string(controlId));
  // The caller needs one definite control: no match and several matches both give nothing.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

bool setWindowText(ForeignWindow control, std::u16string_view text) {
  return control != 0 && askOk("settext " + std::to_string(control) + " " + wine::hexWord(utf16ToUtf8(text)));
}

bool postButtonClick(ForeignWindow button, int controlId) {
  return button != 0 && askOk("click " + std::to_string(button) + " " + std::to_string(controlId));
}

}  // namespace kr::platform

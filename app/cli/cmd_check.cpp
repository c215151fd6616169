// veltrix-cli check: the version check of the main window, printed: what control 100 would show
// (the network version or the failure text) and the announced package URL.
#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_status.h"
#include "platform/codepage.h"
#include "ui/version_check.h"

namespace {

const kr::cli::CommandRegistration kCheck([](CLI::App& app) -> std::function<int()> {
  app.add_subcommand("check",
                     "Fetch the version text from the update server (VELTRIX_UPDATE_SERVER=host[:port] "
                     "replaces the built-in one) and print the network version and the package URL");
  return [] {
    const std::string url = kr::ui::buildVersionUrl();
    const kr::ui::VersionCheck check = kr::ui::checkVersion(url);
    std::printf("%s\n", kr::platform::utf16ToUtf8(check.shownText).c_str());
    if (!check.succeeded) {
      std::fflush(stdout);
      if (url.empty()) {
        std::fprintf(stderr, "check: this build has no version-file URL.\n");
      } else {
        std::fprintf(stderr, "check: no version text could be fetched and read from %s.\n", url.c_str());
      }
      return kr::cli::kExitFailed;
    }
    std::printf("%s\n", check.announced.packageUrl.c_str());
    return kr::cli::kExitSuccess;
  };
});

}  // namespace

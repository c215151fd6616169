// veltrix-cli check: the version check of the main window, printed: what control 100 would show
// (the network version or the failure text) and the announced package URL.
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/codepage.h"
#include "ui/version_check.h"

namespace {

const kr::cli::CommandRegistration kCheck([](CLI::App& app) -> std::function<int()> {
  app.add_subcommand("check",
                     "Fetch the version text from the update server (VELTRIX_UPDATE_SERVER=host[:port] "
                     "replaces the built-in one) and print the network version and the package URL");
  return [] {
    const kr::ui::VersionCheck check = kr::ui::checkVersion(kr::ui::buildVersionUrl());
    std::printf("%s\n", kr::platform::utf16ToUtf8(check.shownText).c_str());
    if (!check.succeeded) return 1;
    std::printf("%s\n", check.announced.packageUrl.c_str());
    return 0;
  };
});

}  // namespace

// veltrix-cli check: the version check of the main window, printed: what control 100 would show
// (the network version or the failure text) and the announced package URL.
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"
#include "platform/codepage.h"
#include "ui/headless_view.h"
#include "ui/ui_state.h"
#include "ui/version_check.h"

namespace {

const kr::cli::CommandRegistration kCheck([](CLI::App& app) -> std::function<int()> {
  app.add_subcommand("check",
                     "Fetch the version text from the update server (VELTRIX_UPDATE_SERVER=host[:port] "
                     "replaces the built-in one) and print the network version and the package URL");
  return [] {
    kr::ui::HeadlessView view;
    auto& state = kr::ui::uiState();
    state.clearAnnouncement();
    state.setView(&view);
    KR_Ui_fetchVersion(nullptr);
    state.setView(nullptr);
    std::printf("%s\n", kr::platform::utf16ToUtf8(view.text(kr::ui::kNetworkVersionEdit)).c_str());
    if (state.networkVersion() <= 0) return 1;
    std::printf("%s\n", state.packageUrl().c_str());
    return 0;
  };
});

}  // namespace

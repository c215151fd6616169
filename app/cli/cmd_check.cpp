// veltrix-cli check: the version check of the main window, printed: what control 100 would show
// (the network version or the failure text) and the announced package URL.
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"
#include "platform/codepage.h"
#include "ui/main_view.h"
#include "ui/ui_state.h"
#include "ui/version_check.h"

namespace {

// Keeps the text of control 100; the check touches nothing else that could be printed.
class CheckView : public kr::ui::MainView {
 public:
  void setText(int control, std::u16string_view text) override {
    if (control == kr::ui::kNetworkVersionEdit) versionText_ = std::u16string(text);
  }
  std::u16string text(int control) override {
    return control == kr::ui::kNetworkVersionEdit ? versionText_ : std::u16string();
  }
  void setEnabled(int, bool) override {}
  void setVisible(int, bool) override {}
  void setTitle(std::u16string_view) override {}
  void setProgressRange(int, int) override {}
  void setProgressPosition(int) override {}
  void startTimer(int, int) override {}
  void stopTimer(int) override {}
  kr::ui::MessageAnswer messageBox(std::u16string_view, std::u16string_view, kr::ui::MessageIcon,
                                   kr::ui::MessageButtons) override {
    return kr::ui::MessageAnswer::kOk;
  }

  const std::u16string& versionText() const { return versionText_; }

 private:
  std::u16string versionText_;
};

const kr::cli::CommandRegistration kCheck([](CLI::App& app) -> std::function<int()> {
  app.add_subcommand("check",
                     "Fetch the version text from the update server (VELTRIX_UPDATE_SERVER=host[:port] "
                     "replaces the built-in one) and print the network version and the package URL");
  return [] {
    CheckView view;
    auto& state = kr::ui::uiState();
    state.clearAnnouncement();
    state.setView(&view);
    KR_Ui_fetchVersion(nullptr);
    state.setView(nullptr);
    std::printf("%s\n", kr::platform::utf16ToUtf8(view.versionText()).c_str());
    if (state.networkVersion() <= 0) return 1;
    std::printf("%s\n", state.packageUrl().c_str());
    return 0;
  };
});

}  // namespace

// veltrix-cli update: the update run of the "更新" button on the command line. Connects the
// first device found, the node given, or a simulated device backed by a flash image; the run's
// progress events draw a bar with the caption that group box 102 would show, its outcome is
// printed as the window's box would tell it, and the options answer the province and data
// selections.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device_options/device_choice.h"
#include "app/device_options/path_arguments.h"
#include "commands.h"
#include "device/family_list.h"
#include "device/trust_list.h"
#include "exit_status.h"
#include "foundation/log.h"
#include "option_selections.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "run_messages.h"
#include "terminal_progress.h"
#include "ui/device_families.h"
#include "ui/program_consent.h"
#include "ui/update_request.h"
#include "ui/update_run.h"
#include "ui/updater.h"

namespace {

using kr::cli::kExitCommandLine;
using kr::cli::kExitFailed;
using kr::cli::kExitNoDevice;

struct UpdateOptions {
  std::string package;
  bool gpsOnly = false;
  kr::cli::SelectionOptions selections;
  kr::cli::DeviceOptions device;
  std::vector<std::string> trustedPrograms;  // digests allowed for this run
};

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

// The package file must be one that the run can read; the run itself would only answer that it
// is not a package, so the command line says which file it is and what is wrong with it.
std::optional<std::u16string> packagePath(const std::string& name) {
  std::optional<std::u16string> path = kr::cli::pathArgument("update", name);
  if (!path) {
    std::printf("%s\n", utf8(kr::ui::kWrongPackageMessage).c_str());
    return path;
  }
  if (const auto reason = kr::platform::unreadableReason(*path)) {
    std::printf("%s\n", utf8(kr::ui::kWrongPackageMessage).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "update: cannot read the package %s: %s.\n", kr::cli::printableName(name).c_str(),
                 reason->c_str());
    path.reset();
  }
  return path;
}

// Trace lines of the run (with --verbose) go on a line of their own, not after a half-drawn bar.
void terminalLogSink(void* terminal, const char* file, int line, const char* function, int reserved,
                     int level, const char* text) {
  const KR_LogSink shown = KR_Log_sink.load();
  if (shown == nullptr) return;
  static_cast<kr::cli::TerminalProgress*>(terminal)->endLine();
  shown(nullptr, file, line, function, reserved, level, text);
}

void printLine(std::u16string_view text) {
  if (!text.empty()) std::printf("%s\n", utf8(text).c_str());
}

// A failed run's box text, and after it the one line that says which refusal or failure it was:
// the program that was not allowed to run, or the run's own account.
void printFailure(const kr::ui::UpdateOutcome& outcome, const kr::cli::RunMessages& messages) {
  printLine(kr::ui::outcomeText(outcome));
  std::fflush(stdout);
  if (messages.printRefusedPrograms()) return;
  if (!outcome.detail.empty()) std::fprintf(stderr, "update: %s.\n", outcome.detail.c_str());
}

int runUpdate(const UpdateOptions& options) {
  kr::ui::UpdateRequest request;
  request.gpsOnly = options.gpsOnly;
  if (!options.package.empty()) {
    const auto path = packagePath(options.package);
    if (!path) return kExitFailed;
    request.packagePath = *path;
  }
  kr::cli::DeviceChoice choice("update", options.device);
  std::string why;
  if (!choice.ready(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  kr::cli::OptionSelections selections(options.selections);
  request.selections = &selections;
  kr::ui::Updater updater;
  kr::cli::TerminalProgress terminal;
  kr::cli::RunMessages messages(terminal, options.trustedPrograms);
  // A chip maker's program on neither trust list runs only when its digest was given.
  KR_Machine_setProgramConsent(updater.machine(), kr::ui::KR_Ui_consentByDigests, messages.consent());
  if (!updater.valid() || !choice.connect(updater, why)) {
    if (choice.named() && !why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    std::fprintf(stderr, "No device connected.\n");
    return kExitNoDevice;
  }
  // Without a package file the run takes the package that the version text announces.
  if (request.packagePath.empty()) updater.checkVersion();

  kr::ui::UpdateOutcome outcome;
  {
    const kr::log::ThreadSink lines(terminalLogSink, &terminal);
    outcome = updater.update(request, &terminal);
  }
  terminal.finish(outcome.succeeded);
  if (!outcome.succeeded) printFailure(outcome, messages);

  if (!choice.save(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitFailed;
  }
  // A run on a simulated device has succeeded only once its image is saved.
  if (outcome.succeeded) printLine(kr::ui::outcomeText(outcome));
  if (outcome.selectionCancelled) return kExitCommandLine;
  return outcome.succeeded ? kr::cli::kExitSuccess : kExitFailed;
}

const kr::cli::CommandRegistration kUpdate([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<UpdateOptions>();
  CLI::App* sub = app.add_subcommand("update", "Update the connected (or a simulated) device from a package");
  sub->add_option("--package", options->package,
                  "the package file (.dkr); without it, the announced package");
  sub->add_flag("--gps-only", options->gpsOnly, "write the GPS data only");
  sub->add_option("--provinces", options->selections.provinces,
                  "provinces to take when the data does not fit (names or numbers 0-33, comma-separated)");
  sub->add_option("--countries", options->selections.countries,
                  "countries to take when asked (comma-separated)");
  sub->add_option("--voice", options->selections.voice, "the named voice to take when asked");
  sub->add_option("--trust-program", options->trustedPrograms,
                  "allow the chip maker's program with this SHA-256 digest for this run (repeatable)")
      ->check([](const std::string& text) {
        return KR_Trust_normaliseDigest(text) ? std::string()
                                              : "not a SHA-256 digest (64 hexadecimal digits): " + text;
      });
  kr::cli::addDeviceOptions(*sub, options->device, kr::cli::SimFlashRule::kRequired);
  return [options] {
    if (const auto problem = kr::cli::deviceOptionsProblem(options->device)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return kExitCommandLine;
    }
    const int status = runUpdate(*options);
    // The run's device is gone with its tools; what the families' runs left behind goes too.
    KR_Families_shutDown(kr::ui::deviceFamilies(), 0);
    return status;
  };
});

}  // namespace

// veltrix-cli update: the update run of the "更新" button on the command line. Connects the
// first device found, the node given, or a simulated device backed by a flash image; the run's
// progress events draw a bar with the caption that group box 102 would show, its outcome is
// printed as the window's box would tell it, and the options answer the province and data
// selections.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/device_options/device_choice.h"
#include "app/device_options/path_arguments.h"
#include "app/device_options/sim_flash_image.h"
#include "commands.h"
#include "device/family_list.h"
#include "device/plan.h"
#include "device/trust_list.h"
#include "foundation/log.h"
#include "package/region.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path.h"
#include "sim/hid_device.h"
#include "ui/device_families.h"
#include "ui/program_consent.h"
#include "ui/progress_captions.h"
#include "ui/selection_rules.h"
#include "ui/selection_view.h"
#include "ui/update_events.h"
#include "ui/update_request.h"
#include "ui/update_run.h"
#include "ui/updater.h"

namespace {

constexpr int kExitSelectionNeeded = 2;
constexpr int kExitNoDevice = 3;
constexpr int kBarWidth = 40;

struct UpdateOptions {
  std::string package;
  bool gpsOnly = false;
  std::string provinces;
  std::string countries;
  std::string voice;
  kr::cli::DeviceOptions device;
  std::vector<std::string> trustedPrograms;  // digests allowed for this run
};

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list + ",") {
    if (c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (c != ' ' || !item.empty()) {
      item.push_back(c);
    }
  }
  return items;
}

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

// The run's progress on the terminal: the bar and the caption that group box 102 would show,
// redrawn on one line. The run's thread, a writer's thread and the download's tick all report,
// so every call holds the lock.
class TerminalProgress final : public kr::ui::UpdateEvents {
 public:
  void onProgress(const kr::ui::ProgressEvent& event) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    switch (event.kind) {
      case kr::ui::ProgressKind::kBegun:
        moveBar(0);
        break;
      case kr::ui::ProgressKind::kStarted:
        minimum_ = 0;
        maximum_ = event.range;
        moveBar(0);
        break;
      case kr::ui::ProgressKind::kMoved:
        moveBar(event.value);
        break;
      case kr::ui::ProgressKind::kMeasured:
        break;
    }
    if (const auto caption = kr::ui::progressCaption(event)) {
      caption_ = *caption;
      writing_ = event.phase == kr::ui::ProgressPhase::kWriting;
      draw(false);
    }
  }

  // Ends a drawn bar's line, so that what follows gets a line of its own.
  void endLine() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (drawn_) std::printf("\n");
    drawn_ = false;
  }

 private:
  // The writes redraw with their caption after each move; a download moves the bar between the
  // measures that change its caption.
  void moveBar(int position) {
    position_ = position;
    if (!caption_.empty() && !writing_) draw(false);
  }

  // Redraws when the whole percent moved or another caption came, so that a log or a pipe does
  // not get a line per step.
  void draw(bool force) {
    if (maximum_ <= minimum_) return;
    const long long span = maximum_ - minimum_;
    const long long percent = (position_ - minimum_) * 100 / span;
    // The writes' caption carries its own hundredths and seconds: only the percent counts there.
    if (!force && drawn_ && percent == lastPercent_ && (writing_ || caption_ == drawnCaption_)) return;
    lastPercent_ = percent;
    drawnCaption_ = caption_;
    const long long filled = std::min<long long>(kBarWidth, (position_ - minimum_) * kBarWidth / span);
    std::string bar(static_cast<std::size_t>(std::max(0LL, filled)), '#');
    bar.resize(kBarWidth, '.');
    std::printf("\r[%s] %s\033[K", bar.c_str(), utf8(caption_).c_str());
    std::fflush(stdout);
    drawn_ = true;
  }

  std::recursive_mutex lock_;
  std::u16string caption_;
  std::u16string drawnCaption_;
  bool writing_ = false;  // the caption is the writes'
  long long lastPercent_ = -1;
  int minimum_ = 0;
  int maximum_ = 0;
  int position_ = 0;
  bool drawn_ = false;
};

// Answers the selection windows from the options, by the windows' own rules: a choice that the
// window would refuse (over the capacity, no country, no voice where voice sets are offered) is
// refused with the window's message, and so is a selection that no option gives, which says
// which option would give it. A refused selection ends the run before anything is written.
class OptionSelections : public kr::ui::SelectionView {
 public:
  explicit OptionSelections(const UpdateOptions& options)
      : provinces_(splitList(options.provinces)),
        countries_(splitList(options.countries)),
        voice_(options.voice) {
    for (const std::string& c : countries_) countryPointers_.push_back(c.c_str());
  }

  kr::ui::SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage& package) override {
    if (provinces_.empty()) {
      std::fprintf(stderr,
                   "The data does not fit into the device: choose provinces with --provinces (names or "
                   "numbers 0-33, comma-separated).\n");
      return kr::ui::SelectionOutcome::kCancelled;
    }
    kr::ui::ProvinceFlags flags{};
    for (const std::string& name : provinces_) {
      const int index = provinceIndex(name);
      if (index < 0) {
        std::fprintf(stderr, "Unknown province \"%s\" in --provinces.\n", name.c_str());
        return kr::ui::SelectionOutcome::kCancelled;
      }
      flags[static_cast<std::size_t>(index)] = 1;
    }
    const kr::ui::ProvinceRequest request = kr::ui::provinceRequest(plan, package);
    if (refused(kr::ui::checkProvinceChoice(request, flags))) return kr::ui::SelectionOutcome::kCancelled;
    kr::ui::applyProvinceChoice(flags, plan);
    // Countries given beside the provinces go to the plan as they are, for packages that mix both.
    if (!countryPointers_.empty()) {
      plan.countries = countryPointers_.data();
      plan.countryCount = static_cast<std::uint32_t>(countryPointers_.size());
    }
    return kr::ui::SelectionOutcome::kConfirmed;
  }

  kr::ui::SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) override {
    if (countries_.empty() && voice_.empty()) {
      std::fprintf(stderr,
                   "The package needs a data selection: give --countries (comma-separated) and --voice "
                   "NAME where the package offers voice sets.\n");
      return kr::ui::SelectionOutcome::kCancelled;
    }
    const kr::ui::DataRequest request = kr::ui::dataRequest(plan, package);
    std::vector<int> countries;
    for (const std::string& name : countries_) {
      const int index = countryIndex(request, name);
      if (index < 0) {
        std::fprintf(stderr, "Unknown country \"%s\" in --countries.\n", name.c_str());
        return kr::ui::SelectionOutcome::kCancelled;
      }
      if (std::find(countries.begin(), countries.end(), index) == countries.end()) countries.push_back(index);
    }
    std::vector<int> voices;
    if (!request.voices.empty() && !voice_.empty()) {
      const int index = voiceIndex(request, voice_);
      if (index < 0) {
        std::fprintf(stderr, "Unknown voice \"%s\" in --voice.\n", voice_.c_str());
        return kr::ui::SelectionOutcome::kCancelled;
      }
      voices.push_back(index);
    }
    if (refused(kr::ui::checkDataChoice(request, countries, voices)))
      return kr::ui::SelectionOutcome::kCancelled;
    choice_.clear();
    for (int index : countries) choice_.addCountry(request.countries[index]);
    for (int index : voices) choice_.addVoice(*request.voices[static_cast<std::size_t>(index)]);
    choice_.applyTo(plan, !request.voices.empty());
    // Without voice sets to choose from, the name still goes to the planner, as it always has.
    if (request.voices.empty() && !voice_.empty())
      std::snprintf(plan.voiceName, sizeof plan.voiceName, "%s", voice_.c_str());
    return kr::ui::SelectionOutcome::kConfirmed;
  }

 private:
  // The window's message for a refused choice, where its box would show it.
  static bool refused(const std::u16string& message) {
    if (message.empty()) return false;
    std::printf("%s\n", utf8(message).c_str());
    return true;
  }

  static bool sameName(const std::string& given, const char* name) {
    if (name[0] == '\0') return false;
    if (kr::region::equalsIgnoringCase(given, name)) return true;
    const std::string ansi = kr::platform::utf16ToAnsi(kr::platform::utf8ToUtf16(given));
    return kr::region::equalsIgnoringCase(ansi, name);
  }

  static int countryIndex(const kr::ui::DataRequest& request, const std::string& name) {
    for (std::uint32_t i = 0; i < request.countryCount; ++i) {
      const CountryPack& country = request.countries[i];
      if (sameName(name, country.name2) || sameName(name, country.name3) || sameName(name, country.name1))
        return static_cast<int>(i);
    }
    return -1;
  }

  static int voiceIndex(const kr::ui::DataRequest& request, const std::string& name) {
    for (std::size_t i = 0; i < request.voices.size(); ++i) {
      if (sameName(name, request.voices[i]->name2) || sameName(name, request.voices[i]->name1))
        return static_cast<int>(i);
    }
    return -1;
  }

  static int provinceIndex(const std::string& name) {
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() && *end == '\0') {
      return number >= 0 && number < static_cast<long>(KR_PROVINCE_COUNT) ? static_cast<int>(number) : -1;
    }
    // The table's Chinese names are code page 936 text, whatever the system's code page is.
    const std::u16string wide = kr::platform::utf8ToUtf16(name);
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
      const int index = static_cast<int>(i);
      const std::u16string chinese = kr::ui::provinceName(index);
      const bool chineseMatches = !wide.empty() && (wide.find(chinese) != std::u16string::npos ||
                                                    chinese.find(wide) != std::u16string::npos);
      if (chineseMatches || KR_Region_nameMatches(name.c_str(), kProvinceTable[i].pinyinName)) return index;
    }
    return -1;
  }

  std::vector<std::string> provinces_;
  std::vector<std::string> countries_;
  std::vector<const char*> countryPointers_;
  std::string voice_;
  kr::ui::DataChoice choice_;
};

// The package file must be one that the run can read; the run itself would only answer that it
// is not a package, so the command line says which file it is and what is wrong with it.
std::optional<std::u16string> packagePath(const std::string& name) {
  std::optional<std::u16string> path = kr::cli::pathArgument("update", name);
  if (path) {
    if (const auto reason = kr::platform::unreadableReason(*path)) {
      std::fprintf(stderr, "update: cannot read the package %s: %s.\n", kr::cli::printableName(name).c_str(),
                   reason->c_str());
      path.reset();
    }
  }
  if (!path) std::printf("%s\n", utf8(kr::ui::kWrongPackageMessage).c_str());
  return path;
}

// Trace lines of the run go on a line of their own, not after a half-drawn bar.
void terminalLogSink(void* terminal, const char* file, int line, const char* function, int reserved,
                     int level, const char* text) {
  static_cast<TerminalProgress*>(terminal)->endLine();
  KR_Log_consoleSink(nullptr, file, line, function, reserved, level, text);
}

void printLine(std::u16string_view text) {
  if (!text.empty()) std::printf("%s\n", utf8(text).c_str());
}

int runUpdate(const UpdateOptions& options) {
  kr::ui::UpdateRequest request;
  request.gpsOnly = options.gpsOnly;
  if (!options.package.empty()) {
    const auto path = packagePath(options.package);
    if (!path) return 1;
    request.packagePath = *path;
  }
  kr::cli::DeviceChoice choice("update", options.device);
  std::string why;
  if (!choice.ready(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return kExitNoDevice;
  }
  OptionSelections selections(options);
  request.selections = &selections;
  kr::ui::Updater updater;
  // A chip maker's program on neither trust list runs only when its digest was given.
  kr::ui::DigestConsent consent{options.trustedPrograms};
  KR_Machine_setProgramConsent(updater.machine(), kr::ui::KR_Ui_consentByDigests, &consent);
  if (!updater.valid() || !choice.connect(updater, why)) {
    if (choice.named() && !why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    std::fprintf(stderr, "No device connected.\n");
    return kExitNoDevice;
  }
  // Without a package file the run takes the package that the version text announces.
  if (request.packagePath.empty()) updater.checkVersion();

  TerminalProgress terminal;
  kr::ui::UpdateOutcome outcome;
  {
    const kr::log::ThreadSink lines(terminalLogSink, &terminal);
    outcome = updater.update(request, &terminal);
  }
  terminal.endLine();
  if (!outcome.succeeded) printLine(kr::ui::outcomeText(outcome));

  if (!choice.save(why)) {
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // A run on a simulated device has succeeded only once its image is saved.
  if (outcome.succeeded) printLine(kr::ui::outcomeText(outcome));
  if (outcome.selectionCancelled) return kExitSelectionNeeded;
  return outcome.succeeded ? 0 : 1;
}

const kr::cli::CommandRegistration kUpdate([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<UpdateOptions>();
  CLI::App* sub = app.add_subcommand("update", "Update the connected (or a simulated) device from a package");
  sub->add_option("--package", options->package,
                  "the package file (.dkr); without it, the announced package");
  sub->add_flag("--gps-only", options->gpsOnly, "write the GPS data only");
  sub->add_option("--provinces", options->provinces,
                  "provinces to take when the data does not fit (names or numbers 0-33, comma-separated)");
  sub->add_option("--countries", options->countries, "countries to take when asked (comma-separated)");
  sub->add_option("--voice", options->voice, "the named voice to take when asked");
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
      return kExitNoDevice;
    }
    const int status = runUpdate(*options);
    // The run's device is gone with its tools; what the families' runs left behind goes too.
    KR_Families_shutDown(kr::ui::deviceFamilies(), 0);
    return status;
  };
});

}  // namespace

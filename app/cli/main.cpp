#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "platform/program_arguments.h"
#include "trace_lines.h"

namespace kr::cli {
namespace {

std::vector<CommandSetup>& registry() {
  static std::vector<CommandSetup> setups;
  return setups;
}

}  // namespace

CommandRegistration::CommandRegistration(CommandSetup setup) {
  registry().push_back(std::move(setup));
}

// The names of the subcommands of `app`, for the messages about a missing or unknown one.
std::string subcommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!names.empty()) names += ", ";
    names += sub->get_name();
  }
  return names;
}

CLI::App* subcommandNamed(CLI::App& app, std::string_view name) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == name) return sub;
  return nullptr;
}

// A mistake in the command line is exit status 2 with a message that names what was wrong; the
// parser's own codes (100 and up) would tell a script nothing.
int parseFailure(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
  // The command words given, as far as they name commands: "camera", then its "show".
  CLI::App* level = &app;
  std::string words = "veltrix-cli";
  int next = 1;
  while (next < argc) {
    CLI::App* sub = subcommandNamed(*level, argv[next]);
    if (sub == nullptr) break;
    level = sub;
    words += std::string(" ") + argv[next++];
  }
  const bool wantsCommand = level->get_require_subcommand_min() > 0;
  if (wantsCommand && next < argc && argv[next][0] != '-') {
    std::fprintf(stderr, "%s: unknown command \"%s\"; the commands are %s.\n", words.c_str(), argv[next],
                 subcommandNames(*level).c_str());
  } else if (wantsCommand && level->get_subcommands().empty()) {
    std::fprintf(stderr, "%s: a command is required: one of %s.\n", words.c_str(),
                 subcommandNames(*level).c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", words.c_str(), error.what());
  }
  std::fprintf(stderr, "Run with --help for more information.\n");
  return kExitCommandLine;
}

// --verbose is taken wherever it is given: before the command or among any command's options.
void addVerboseFlag(CLI::App& command, bool& verbose) {
  command.add_flag("--verbose", verbose, "write the diagnostic trace lines to standard error");
  for (CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) addVerboseFlag(*sub, verbose);
}

}  // namespace kr::cli

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kr::cli::showTraceLines(false);
  CLI::App app{"veltrix-cli: inspect and build update packages, and update speed-camera devices"};
  app.require_subcommand(1);
  std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
  for (auto& setup : kr::cli::registry()) {
    const std::size_t before = app.get_subcommands({}).size();
    auto run = setup(app);
    auto subs = app.get_subcommands({});
    if (subs.size() > before) runners.emplace_back(subs.back(), std::move(run));
  }
  // The arguments in UTF-8 on every system, as the file names among them must be.
  std::vector<std::string> words = kr::platform::programArguments(argc, argv);
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  const int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  bool verbose = false;
  kr::cli::addVerboseFlag(app, verbose);
  try {
    app.parse(count, arguments.data());
  } catch (const CLI::ParseError& error) {
    return kr::cli::parseFailure(app, error, count, arguments.data());
  }
  kr::cli::showTraceLines(verbose);
  // The commands check the sizes they can before allocating; whatever allocation still fails ends
  // the command with a message, not with an abort.
  try {
    for (auto& [sub, run] : runners) {
      if (sub->parsed()) return run();
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "veltrix-cli: out of memory\n");
  } catch (const std::length_error&) {
    std::fprintf(stderr, "veltrix-cli: out of memory (a size beyond what can be held)\n");
  }
  return kr::cli::kExitFailed;
}

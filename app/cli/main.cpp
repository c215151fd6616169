#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "commands.h"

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

}  // namespace kr::cli

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CLI::App app{"veltrix-cli: inspect and build update packages, and update speed-camera devices"};
  app.require_subcommand(1);
  std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
  for (auto& setup : kr::cli::registry()) {
    const std::size_t before = app.get_subcommands({}).size();
    auto run = setup(app);
    auto subs = app.get_subcommands({});
    if (subs.size() > before) runners.emplace_back(subs.back(), std::move(run));
  }
  CLI11_PARSE(app, argc, argv);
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
  return 1;
}

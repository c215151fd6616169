#include <CLI/CLI.hpp>
#include <clocale>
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
  for (auto& [sub, run] : runners) {
    if (sub->parsed()) return run();
  }
  return 1;
}

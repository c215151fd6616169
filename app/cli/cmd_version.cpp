/*
 * Registers a `version` subcommand whose action prints the client name and version text on one
 * line and returns 0.
 */
#include <cstdio>

#include "commands.h"
#include "kr_settings.h"

namespace {

const kr::cli::CommandRegistration kVersion([](CLI::App& app) -> std::function<int()> {
  app.add_subcommand("version", "Print the edition and version of this build");
  return [] {
    std::printf("%s %s\n", kr::settings::kClientName, kr::settings::kVersionText);
    return 0;
  };
});

}  // namespace

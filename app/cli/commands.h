// Subcommands of veltrix-cli. Each cmd_*.cpp defines one static CommandRegistration that adds
// its subcommand to the parser; main() runs whichever one was chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace kr::cli {

// Adds the subcommand and its options to `app`; returns the function that runs it and gives
// the process exit status.
using CommandSetup = std::function<std::function<int()>(CLI::App& app)>;

struct CommandRegistration {
  explicit CommandRegistration(CommandSetup setup);
};

}  // namespace kr::cli

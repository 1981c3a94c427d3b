// The subcommands of the `ostrel` program. Each command lives in its own file and registers
// itself with OSTREL_COMMAND, so commands can be added without touching main.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Ostrel::Apps {

struct Command {
  std::string name;
  std::string description;
  // Adds the command's options to its subcommand and returns what runs it (exit code).
  std::function<std::function<int()>(CLI::App&)> setup;
};

std::vector<Command>& commands();

struct Registrar {
  explicit Registrar(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace Ostrel::Apps

#define OSTREL_COMMAND(id, name, description, setupFn) \
  static ::Ostrel::Apps::Registrar ostrelCommand_##id({name, description, setupFn})

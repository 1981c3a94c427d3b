// The subcommands of the `ostrel` program. Each command lives in its own file and registers
// itself with OSTREL_COMMAND, so commands can be added without touching main.
#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// A number in [lo, hi]. CLI::Range alone lets NaN through: it compares false with both bounds.
inline CLI::Validator FiniteRange(double lo, double hi) {
  const CLI::Range range(lo, hi);
  return CLI::Validator(
      [range](std::string& text) {
        char* end = nullptr;
        const double x = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != 0 || !std::isfinite(x))
          return "must be a finite number, not " + text;
        return range(text);
      },
      range.get_description());
}

// A whole number from 0 to 2^64 - 1, written in digits. The plain conversion reads "-1" as
// 2^64 - 1 and saturates anything larger.
inline const CLI::Validator Unsigned64(
    [](std::string& text) {
      std::uint64_t v = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (text.empty() || r.ec == std::errc::invalid_argument || r.ptr != text.data() + text.size())
        return std::string("must be a whole number from 0 to 18446744073709551615");
      if (r.ec == std::errc::result_out_of_range) return std::string("is larger than 18446744073709551615");
      return std::string();
    },
    "");

struct Registrar {
  explicit Registrar(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace Ostrel::Apps

#define OSTREL_COMMAND(id, name, description, setupFn) \
  static ::Ostrel::Apps::Registrar ostrelCommand_##id({name, description, setupFn})

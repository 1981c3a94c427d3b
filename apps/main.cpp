// `ostrel`: the game's one program; see `ostrel --help` for its commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Command.h"
#include "platform/core/Assets.h"

namespace Ostrel::Apps {
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}
}  // namespace Ostrel::Apps

int main(int argc, char** argv) {
  using namespace Ostrel::Apps;
  CLI::App app{"Ostrel: a riding game with a bicycle level and a race of learning motorcycle riders"};
  app.require_subcommand(1);
  app.get_formatter()->column_width(36);
  std::sort(commands().begin(), commands().end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  // Accepted before or after the command: `ostrel --assets DIR race` and `ostrel race --assets DIR`.
  std::string assets;
  app.add_option("--assets", assets,
                 "data folder (roads, settings, policies, models); default: OSTREL_ASSETS, else found "
                 "from the program's place, now: " +
                     Engine::Assets::describe());
  app.fallthrough();
  std::function<int()> run;
  for (Command& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.description);
    auto runner = std::make_shared<std::function<int()>>(c.setup(*sub));
    sub->callback([&run, runner] { run = *runner; });
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  int rc = 1;
  try {
    if (!assets.empty()) Engine::Assets::setRoot(assets, "--assets");
    rc = run ? run() : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel: %s\n", e.what());
  }
  // Results go to stdout; a run whose results were lost (a full disk, a closed pipe) failed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ostrel: writing the output failed (%s)\n", std::strerror(errno));
    return 1;
  }
  return rc;
}

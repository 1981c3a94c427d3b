// `ostrel train ...`: runs `ostrel-train` from the folder this program is in, with the same
// arguments. The trainer links libtorch, which takes a second or more to load; keeping it in
// its own program keeps every other command quick to start.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/core/Assets.h"

namespace {

std::function<int()> setupTrain(CLI::App& cmd) {
  // Everything after `train`, --help included, is the trainer's to read.
  cmd.prefix_command();
  cmd.fallthrough(false);
  cmd.set_help_flag();
  cmd.allow_extras();
  return [&cmd]() -> int {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path trainer = self.parent_path() / "ostrel-train";
    if (ec || access(trainer.c_str(), X_OK) != 0)
      throw std::runtime_error(
          "train: " + trainer.string() +
          " is not there: it is built only where libtorch is found (Debian: libtorch-dev)");
    // The trainer reads the same data folder (an --assets given to ostrel included).
    try {
      setenv("OSTREL_ASSETS", Engine::Assets::root().c_str(), 1);
    } catch (const Engine::Assets::AssetError&) {
      // none found: the trainer says so itself
    }
    // libtorch's OpenMP workers spin while they wait; beside the simulation threads that cost
    // a factor of 2-4 in decisions per second. Read by OpenMP when the trainer starts.
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    std::vector<std::string> args = {trainer.string()};
    for (const std::string& a : cmd.remaining()) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(trainer.c_str(), argv.data());
    throw std::runtime_error("train: cannot run " + trainer.string() + ": " + std::strerror(errno));
  };
}

}  // namespace

OSTREL_COMMAND(train, "train",
               "train the riders' policy with PPO (runs ostrel-train; --help for its options)", setupTrain);

// `ostrel-train` (also run as `ostrel train`): trains the riders' policy with PPO in parallel
// race worlds and writes progress.csv, checkpoints, policy.safetensors and the learning curve
// into the output folder. Every setting comes from the training config; the options here
// override the few that are changed most often.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "platform/core/Assets.h"
#include "train/PpoTrainer.h"
#include "train/RaceEnvironment.h"
#include "train/TrainConfig.h"

namespace {

struct Options {
  std::string config;
  std::string out;
  std::string resume;
  std::string assets;
  std::optional<long> steps;
  std::optional<int> worlds, riders, threads;
  std::optional<uint64_t> seed;
  bool json = false;
  bool quiet = false;
  bool noPlot = false;
};

int run(const Options& o, const std::string& command) {
  using namespace Ostrel::Train;
  TrainConfig config = TrainConfig::Load(o.config);
  if (o.steps) config.steps = *o.steps;
  if (o.worlds) config.worlds = *o.worlds;
  if (o.riders) config.race.riders = *o.riders;
  if (o.threads) config.threads = *o.threads;
  if (o.seed) config.seed = *o.seed;
  RaceEnvironment env(config);
  TrainOptions t;
  t.outDir = o.out.empty() ? (o.resume.empty() ? std::string("runs/rider") : o.resume) : o.out;
  t.resumeDir = o.resume;
  t.progressBar = !o.quiet;
  t.plot = !o.noPlot;
  t.command = command;
  PpoTrainer trainer(config, env, t);
  if (!o.quiet)
    std::fprintf(
        stderr,
        "ostrel-train: %s, %d worlds x %d riders, %d threads (learner %d), seed %llu, %ld decisions -> %s\n",
        config.source.c_str(), config.worlds, config.race.riders, config.threads,
        std::min(config.learnerThreads, config.threads), static_cast<unsigned long long>(config.seed),
        config.steps, t.outDir.c_str());
  const TrainSummary s = trainer.run();
  if (o.json)
    std::printf("%s\n", s.json().c_str());
  else
    std::printf("%s", s.text().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o.config = Ostrel::Train::DefaultTrainConfigPath();
  } catch (const std::exception&) {
    o.config = "assets/train/rider.json";  // no data folder found: Load names what is missing
  }
  // The defaults of the overriding options are the default config's, shown as such in --help.
  Ostrel::Train::TrainConfig shipped;
  bool known = true;
  try {
    shipped = Ostrel::Train::TrainConfig::Load(o.config);
  } catch (const std::exception&) {
    known = false;  // reported properly once the options are read
  }
  auto dflt = [&](auto v) {
    return known ? " (default: " + std::to_string(v) + " from the config)" : std::string();
  };
  CLI::App app{"ostrel-train: PPO training of the race riders' policy (also run as `ostrel train`)"};
  app.get_formatter()->column_width(34);
  app.add_option("--config", o.config, "training config (JSON)")->capture_default_str();
  app.add_option("--out", o.out, "output folder (default: runs/rider, or the --resume folder)");
  app.add_option("--steps", o.steps, "rider decisions to train for" + dflt(shipped.steps))
      ->check(CLI::Range(1L, 100'000'000'000L));
  app.add_option("--worlds", o.worlds, "race worlds stepped in parallel" + dflt(shipped.worlds))
      ->check(CLI::Range(1, 256));
  app.add_option("--riders", o.riders, "riders per world" + dflt(shipped.race.riders))
      ->check(CLI::Range(1, 64));
  app.add_option("--threads", o.threads,
                 "simulation threads; the learner uses up to the config's learnerThreads of them" +
                     dflt(shipped.threads))
      ->check(CLI::Range(1, 256));
  app.add_option("--seed", o.seed, "random seed" + dflt(shipped.seed));
  app.add_option("--resume", o.resume, "continue the run whose checkpoints are in this folder");
  app.add_option("--assets", o.assets,
                 "data folder (default: OSTREL_ASSETS, else found from the program's place)");
  app.add_flag("--json", o.json, "print the closing summary as JSON on stdout");
  app.add_flag("--quiet", o.quiet, "no progress bar");
  app.add_flag("--no-plot", o.noPlot, "do not draw learning-curve.png");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  std::string command = "ostrel train";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  try {
    if (!o.assets.empty()) {
      Engine::Assets::setRoot(o.assets, "--assets");
      if (!app.count("--config")) o.config = Ostrel::Train::DefaultTrainConfigPath();
    }
    return run(o, command);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-train: %s\n", e.what());
    return 1;
  }
}

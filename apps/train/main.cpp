// `ostrel-train` (also run as `ostrel train`): trains the riders' policy with PPO in parallel
// race worlds and writes progress.csv, checkpoints, policy.safetensors and the learning curve
// into the output folder. Every setting comes from the training config; the options here
// override the few that are changed most often.
#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/Command.h"
#include "platform/core/Assets.h"
#include "platform/distributed/LocalLauncher.h"
#include "train/DataParallel.h"
#include "train/PpoTrainer.h"
#include "train/RaceEnvironment.h"
#include "train/TrainConfig.h"

namespace {

// Runs in one of two modes: it starts several copies of itself on this machine, or it trains,
// alone or as one rank of a group. The options are parsed over a config file, and a flag that was
// given replaces the config's value. In training, the group is joined first, then the environment
// and trainer are built on the merged config, and rank 0 alone prints the summary. The group
// object belongs to main, so that a failure inside the run can still be reported to the other
// ranks.
struct Options {
  std::string config;
  std::string out;
  std::string resume;
  std::string init;
  std::string assets;
  // Left empty unless the flag is given, so that run can tell "not given" from a real value and
  // keep the config's own.
  std::optional<long> steps;
  std::optional<int> worlds, riders, threads;
  std::optional<uint64_t> seed;
  bool json = false;
  bool quiet = false;
  bool noPlot = false;
  // Data-parallel runs.
  std::optional<int> localRanks, rank, worldSize;
  std::string master;
  double groupTimeout = 60;
  int checkEvery = 10;
};

using Engine::Distributed::GroupSettings;

// The group this process is a rank of, from the flags or else the launcher's variables; nullopt
// when it trains alone.
std::optional<GroupSettings> groupSettings(const Options& o) {
  std::optional<GroupSettings> s;
  // The optionals are tested for presence, not value, so --rank 0 counts as given. Any one of the
  // three flags selects this path, and the launcher's variables are then not consulted.
  const bool flags = o.rank || o.worldSize || !o.master.empty();
  if (flags) {
    if (!o.rank || !o.worldSize || o.master.empty())
      throw Engine::Distributed::DistributedError("--rank, --world-size and --master go together");
    s.emplace();
    s->rank = *o.rank;
    s->worldSize = *o.worldSize;
    s->setMaster(o.master);
    if (const char* token = std::getenv("OSTREL_GROUP_TOKEN")) s->token = token;
    s->check("--rank/--world-size");  // the token too, as for the launcher's variables
  } else {
    s = GroupSettings::fromEnvironment();
  }
  // Applies to both sources of the settings. The option is in seconds and the group wants
  // milliseconds: 1.5 becomes 1500.
  if (s) s->timeout = std::chrono::milliseconds(static_cast<long>(o.groupTimeout * 1000.0));
  return s;
}

// `--local-ranks N`: this program N times on this machine, each with --threads of its share.
int launchLocalRanks(const Options& o, int argc, char** argv) {
  using namespace Ostrel::Train;
  const TrainConfig config = TrainConfig::Load(o.config);  // a bad config stops here, before any rank
  const int total = o.threads ? *o.threads : config.threads;
  Engine::Distributed::LocalLaunch l;
  l.ranks = *o.localRanks;
  // The ranks get this command line without --local-ranks, or each would launch ranks again, and
  // without --threads, which is replaced by their share below. Both spellings are handled:
  // "--threads 8" also skips the next argument, "--threads=8" is a single one.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--local-ranks" || a == "--threads") {
      ++i;
      continue;
    }
    if (a.starts_with("--local-ranks=") || a.starts_with("--threads=")) continue;
    l.arguments.push_back(a);
  }
  l.arguments.push_back("--threads");
  // Integer division, with at least one thread each: 16 threads over 3 ranks give 5 each, and 4
  // over 8 give 1 rather than 0.
  l.arguments.push_back(std::to_string(std::max(1, total / l.ranks)));
  return Engine::Distributed::runLocalRanks(l);
}

// The caller owns `parallel`, and it is filled in here as soon as the group is formed. It stays
// null for a lone run, and also when an error comes earlier, such as a config that does not load.
int run(const Options& o, const std::string& command,
        std::unique_ptr<Ostrel::Train::DataParallel>& parallel) {
  using namespace Ostrel::Train;
  TrainConfig config = TrainConfig::Load(o.config);
  // The overrides go in before the group, environment and trainer are built, as all three are
  // given this config.
  if (o.steps) config.steps = *o.steps;
  if (o.worlds) config.worlds = *o.worlds;
  if (o.riders) config.race.riders = *o.riders;
  if (o.threads) config.threads = *o.threads;
  if (o.seed) config.seed = *o.seed;
  const std::optional<GroupSettings> group = groupSettings(o);
  // A group of one rank trains as a lone process, with no DataParallel object.
  if (group && group->worldSize > 1) parallel = std::make_unique<DataParallel>(*group, config, o.checkEvery);
  const bool lead = !parallel || parallel->rank() == 0;
  RaceEnvironment env(config);
  TrainOptions t;
  // --out wins, then the resumed folder, then runs/rider. With --resume runs/a alone the run goes
  // on writing in runs/a; adding --out runs/b reads from a and writes to b.
  t.outDir = o.out.empty() ? (o.resume.empty() ? std::string("runs/rider") : o.resume) : o.out;
  t.resumeDir = o.resume;
  t.initFrom = o.init;
  t.progressBar = !o.quiet;
  t.plot = !o.noPlot;
  t.command = command;
  t.parallel = parallel.get();
  PpoTrainer trainer(config, env, t);
  if (parallel) parallel->attach(trainer);
  if (!o.quiet && lead && parallel)
    std::fprintf(stderr, "ostrel-train: rank 0 of %d; each rank steps its own worlds\n",
                 parallel->worldSize());
  // The learner count shown is capped by the thread count: learnerThreads 8 with 4 threads prints
  // 4.
  if (!o.quiet && lead)
    std::fprintf(
        stderr,
        "ostrel-train: %s, %d worlds x %d riders, %d threads (learner %d), seed %llu, %ld decisions -> %s\n",
        config.source.c_str(), config.worlds, config.race.riders, config.threads,
        std::min(config.learnerThreads, config.threads), static_cast<unsigned long long>(config.seed),
        config.steps, t.outDir.c_str());
  const TrainSummary s = trainer.run();
  // Every rank has to go through trainer.run() above; only the closing summary is left to rank 0.
  if (!lead) return 0;
  const auto timing = parallel ? parallel->group().timing() : Engine::Distributed::ProcessGroup::Timing{};
  // The check avoids dividing by zero when no all-reduce took place. For example, 0.5 s over 200
  // calls is 0.0025 s, printed below as 2.500 ms.
  const double perCall =
      timing.allReduces > 0 ? timing.allReduceSeconds / static_cast<double>(timing.allReduces) : 0;
  if (o.json) {
    // The trainer's summary is parsed back so that the group's figures join the same object;
    // ordered_json keeps the keys in the order they were added.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(s.json());
    j["ranks"] = parallel ? parallel->worldSize() : 1;
    j["allReduces"] = timing.allReduces;
    j["allReduceSeconds"] = timing.allReduceSeconds;
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("%s", s.text().c_str());
    if (parallel)
      std::printf("  %d ranks: %ld all-reduces, %.3f ms each on average (rank 0's wait included)\n",
                  parallel->worldSize(), timing.allReduces, perCall * 1e3);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Failures here and in the load below are swallowed so that --help still works without a data
  // folder or a readable config.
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
  // Builds help text only and sets no option: a value of 8 gives " (default: 8 from the config)".
  // The text is made before parsing, so it shows the default config's values even when --config
  // names another.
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
  app.add_option("--seed", o.seed, "random seed" + dflt(shipped.seed))->check(Ostrel::Apps::Unsigned64);
  app.add_option("--resume", o.resume, "continue the run whose checkpoints are in this folder");
  app.add_option(
      "--init", o.init,
      "start from this checkpoint's networks and observation statistics (the optimiser, schedule and "
      "rewards are this config's)");
  app.add_option("--assets", o.assets,
                 "data folder (default: OSTREL_ASSETS, else found from the program's place)");
  app.add_flag("--json", o.json, "print the closing summary as JSON on stdout");
  app.add_flag("--quiet", o.quiet, "no progress bar");
  app.add_flag("--no-plot", o.noPlot, "do not draw learning-curve.png");
  app.add_option("--local-ranks", o.localRanks,
                 "start N ranks of a data-parallel run on this machine (they meet in a private "
                 "folder: no port is opened for that); --threads is then the machine's total, split evenly")
      ->check(CLI::Range(1, 64));
  app.add_option("--rank", o.rank,
                 "this process's rank in a data-parallel run (with --world-size, --master; "
                 "default: the launcher's RANK, WORLD_SIZE, MASTER_ADDR, MASTER_PORT if set)")
      ->check(CLI::Range(0, 65535));
  // Ranks count from 0, so the highest --rank allowed, 65535, fits the largest world size, 65536.
  app.add_option("--world-size", o.worldSize, "ranks in the run")->check(CLI::Range(1, 65536));
  app.add_option("--master", o.master,
                 "HOST:PORT of rank 0, which serves the rendezvous store on every interface (every rank "
                 "needs the same OSTREL_GROUP_TOKEN)");
  app.add_option("--group-timeout", o.groupTimeout,
                 "seconds a rank waits for the others before it stops, naming the missing rank")
      ->capture_default_str()
      ->check(Ostrel::Apps::FiniteRange(1.0, 86400.0));
  app.add_option("--check-every", o.checkEvery, "updates between two comparisons of the ranks' parameters")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help arrives here too, as CLI11 throws for it; exit prints the help or the error and
    // returns the matching code.
    return app.exit(e);
  }
  std::string command = "ostrel train";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  try {
    // The root has to be set before the default config path is looked up again, or --assets would
    // not affect it.
    if (!o.assets.empty()) Engine::Assets::setRoot(o.assets, "--assets");
    // Again after the flags: a missing data folder is named here (--assets, OSTREL_ASSETS).
    if (!app.count("--config")) o.config = Ostrel::Train::DefaultTrainConfigPath();
    // The launching process only starts the ranks and returns their result; it never reaches run
    // itself.
    if (o.localRanks) {
      if (o.rank || o.worldSize || !o.master.empty())
        throw std::runtime_error(
            "--local-ranks starts the ranks itself: no --rank, --world-size or --master");
      return launchLocalRanks(o, argc, argv);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-train: %s\n", e.what());
    return 1;
  }
  // Declared outside the try so that the handlers can still reach the group after run has been
  // unwound.
  std::unique_ptr<Ostrel::Train::DataParallel> parallel;
  try {
    return run(o, command, parallel);
  } catch (const Engine::Distributed::DistributedError& e) {
    // Errors of the group itself are only printed; the other exceptions, handled below, are also
    // reported to the group.
    std::fprintf(stderr, "ostrel-train: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    // Tell the other ranks why this one stops, so that they do not only see it gone.
    if (parallel) parallel->group().reportFault(e.what());
    if (parallel)
      std::fprintf(stderr, "ostrel-train (rank %d): %s\n", parallel->rank(), e.what());
    else
      std::fprintf(stderr, "ostrel-train: %s\n", e.what());
    return 1;
  }
}

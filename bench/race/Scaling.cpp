/*
 * Times autopilot-driven race worlds and divides rider-decisions by wall seconds. The single-world
 * and forked measurements build their worlds before starting the clock and derive the decision
 * count from the step count and decision period. The in-process one instead sums the decisions its
 * runner reports and uses that runner's own wall time. The core limiter narrows the calling
 * thread's affinity, which forked children inherit, so it must be constructed before a measurement
 * and outlive it.
 */
#include "Scaling.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/agents/Academy.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceScene.h"
#include "scenes/RaceWorlds.h"

namespace RaceBench {

namespace {

using Clock = std::chrono::steady_clock;

struct Alone {
  Alone(const Ostrel::Scenes::RaceSettings& settings, uint64_t seed) : world(seed) {
    scene = Ostrel::Scenes::BuildRaceScene(world, settings);
    Engine::Agents::Academy::Instance(world).setPolicy(
        "Rider", std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings)));
    world.flushPending();
  }
  // Declared before the scene, so it is constructed first and destroyed last.
  Engine::World world;
  Ostrel::Scenes::RaceScene scene;
};

// Assumes 8 riders, each deciding once per period: a period of 5 gives 8 / 5 = 1.6. Periods below
// 1 count as 1.
double decisionsPerStep(const Ostrel::Scenes::RaceSettings& s) {
  return 8.0 / static_cast<double>(std::max(1, s.agent.decisionPeriod));
}

}  // namespace

double OneWorldRate(const Ostrel::Scenes::RaceSettings& settings, long steps) {
  Alone race(settings, 1);
  const auto t0 = Clock::now();
  for (long i = 0; i < steps; ++i) race.world.step();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return decisionsPerStep(settings) * static_cast<double>(steps) / wall;
}

struct OnCores::Mask {
  cpu_set_t set;
};

OnCores::OnCores(int cores) : saved_(new Mask) {
  CPU_ZERO(&saved_->set);
  if (sched_getaffinity(0, sizeof saved_->set, &saved_->set) != 0)
    throw std::runtime_error("sched_getaffinity");
  cpu_set_t first;
  CPU_ZERO(&first);
  // With cores 2, 3 and 6 allowed, asking for 2 picks 2 and 3; asking for 4 picks all three and
  // leaves cores_ at 3.
  for (int c = 0; c < CPU_SETSIZE && cores_ < cores; ++c)
    if (CPU_ISSET(c, &saved_->set)) {
      CPU_SET(c, &first);
      ++cores_;
    }
  sched_setaffinity(0, sizeof first, &first);
}

// Restores only the calling thread; threads or children already started keep the narrowed mask.
OnCores::~OnCores() {
  sched_setaffinity(0, sizeof saved_->set, &saved_->set);
  delete saved_;
}

double InProcessRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps, int threads) {
  Ostrel::Scenes::RaceWorldsOptions o;
  o.worlds = worlds;
  o.threads = threads > 0 ? threads : worlds;
  o.steps = steps;
  const auto r = Ostrel::Scenes::RunRaceWorlds(
      settings, o, std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings)));
  long decisions = 0;
  for (const auto& rep : r.reports) decisions += rep.riderDecisions;
  return static_cast<double>(decisions) / r.wallSeconds;
}

double ProcessesRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> children;
  for (int k = 0; k < worlds; ++k) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      Alone race(settings, 1 + static_cast<uint64_t>(k));
      char c = 1;
      // Reports this world as built, then blocks until the parent's go byte; each child consumes
      // exactly one.
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
      for (long i = 0; i < steps; ++i) race.world.step();
      // Skips the parent's inherited exit handlers and stdio buffers, which exit would run and
      // flush again.
      _exit(0);
    }
    children.push_back(pid);
  }
  char c = 0;
  for (int k = 0; k < worlds; ++k)
    if (read(ready[0], &c, 1) != 1) throw std::runtime_error("a race process did not start");
  const auto t0 = Clock::now();
  for (int k = 0; k < worlds; ++k)
    if (write(go[1], &c, 1) != 1) throw std::runtime_error("could not start the race processes");
  // The clock stops after the slowest child has exited.
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  return decisionsPerStep(settings) * static_cast<double>(steps) * worlds / wall;
}

}  // namespace RaceBench

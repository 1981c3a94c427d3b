// K independent races in one process, stepped in parallel by the vectorised runner: world k is
// the race of seed `seed + k`, its riders decided in one batch with every other world's by the
// given policy. Each world's report is the one the same race would give stepped alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/agents/Policy.h"
#include "scenes/RaceScene.h"

namespace Ostrel::Scenes {

struct RaceWorldsOptions {
  int worlds = 2;
  uint64_t seed = 1;   // world k races with seed + k
  long steps = 15000;  // fixed steps per world
  int threads = 0;     // worlds computing at once; 0 = one per world, up to the machine's threads
  RaceSceneOptions scene;
};

struct RaceWorldsResult {
  std::vector<RaceReport> reports;  // one per world, in world order
  long rounds = 0;
  int threads = 1;
  double wallSeconds = 0;  // stepping only, after the worlds are built
  std::string runnerSummary;
};

// `policy` decides for the riders' behaviour in every world. `progress(done, total)` hears the
// fixed steps done over all worlds after each round. Throws what a world or the policy throws.
RaceWorldsResult RunRaceWorlds(const RaceSettings& settings, const RaceWorldsOptions& options,
                               std::shared_ptr<const Engine::Agents::Policy> policy,
                               const std::function<void(long done, long total)>& progress = {});

// The worlds' reports and their total as one JSON text (simulated figures only).
std::string RaceWorldsJson(const RaceWorldsResult& result);
// One line per world and a total line.
std::string RaceWorldsTable(const RaceWorldsResult& result);

}  // namespace Ostrel::Scenes

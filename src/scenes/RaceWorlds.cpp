/*
 * Runs several separate races in one process and turns their results into JSON or a table.
 * RunRaceWorlds builds one RaceScene per world, steps them through a VectorRunner with one shared
 * policy, and summarises each world while the runner still holds it. totals then folds the reports
 * into sums and per-rider means, which both RaceWorldsJson and RaceWorldsTable print, so the two
 * outputs rest on the same figures.
 */
#include "scenes/RaceWorlds.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/agents/Academy.h"
#include "platform/agents/VectorRunner.h"

namespace Ostrel::Scenes {

RaceWorldsResult RunRaceWorlds(const RaceSettings& settings, const RaceWorldsOptions& o,
                               std::shared_ptr<const Engine::Agents::Policy> policy,
                               const std::function<void(long, long)>& progress) {
  if (o.worlds < 1) throw std::invalid_argument("a run needs at least one world");
  if (!policy) throw std::invalid_argument("the worlds' riders need a policy");
  if (o.scene.behaviourType == Engine::Agents::BehaviourType::HeuristicOnly)
    throw std::invalid_argument(
        "riders on the manual-control hook decide inside their world, not in the runner");
  Engine::Agents::RunnerOptions ro;
  ro.worlds = o.worlds;
  ro.seed = o.seed;
  // With 8 worlds on a machine of 4 hardware threads, an unset count gives 4; with 2 worlds it
  // gives 2. A count above zero is taken as given.
  ro.threads =
      o.threads > 0 ? o.threads : std::min(o.worlds, static_cast<int>(std::thread::hardware_concurrency()));
  // Sized once, so each builder call fills its own slot k. The scenes hold raw pointers into the
  // runner's worlds, which is why the reports are made before the runner goes out of scope.
  std::vector<RaceScene> scenes(static_cast<size_t>(o.worlds));
  Engine::Agents::VectorRunner runner(ro, [&](Engine::World& world, int k) {
    scenes[static_cast<size_t>(k)] = BuildRaceScene(world, settings, o.scene);
    // Runs the creation hooks now, so the riders are set up before the first step.
    world.flushPending();
  });
  const auto started = std::chrono::steady_clock::now();  // the race, not the building
  Engine::Agents::PolicySet decider;
  decider.set(o.scene.behaviourName, std::move(policy));
  // The riders' policy sees only its own world's rows, so each world decides for itself and
  // rides on without waiting for the others (the policies give a row the same actions in any
  // batch, so this equals deciding in rounds over all worlds).
  const long total = o.steps * o.worlds;
  // Stays empty when the caller gave no progress. The lambda holds total and progress by
  // reference; both outlive the runAlone call.
  std::function<void(long)> report;
  if (progress) report = [&](long done) { progress(done, total); };
  runner.runAlone(decider, o.steps, report);

  RaceWorldsResult r;
  for (int k = 0; k < o.worlds; ++k)
    r.reports.push_back(SummarizeRace(runner.world(k), scenes[static_cast<size_t>(k)]));
  r.rounds = runner.stats().rounds;
  r.threads = runner.threads();
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The runner's own first line (worlds, threads, rounds, episodes), and the worlds' deciding
  // added up (each world decides on its own thread).
  const std::string summary = runner.summary();
  char line[160];
  std::snprintf(line, sizeof line, "  time: %.3f s wall; deciding %.3f s over all worlds\n", r.wallSeconds,
                runner.stats().decideSeconds);
  // Without a line break find gives npos, and npos + 1 wraps to 0, so the kept part is empty and
  // the time line stands alone.
  r.runnerSummary = summary.substr(0, summary.find('\n') + 1) + line;
  return r;
}

namespace {

struct Totals {
  long decisions = 0;
  int fieldResets = 0, collisions = 0;
  double meanSpeed = 0, offRoad = 0, laps = 0;
  bool raceCraft = true;  // every world was watched for it
  RaceCraft::Figures craft;
};

// Means are taken over rider rows, not over worlds: two riders with 2 and 3 laps give 2.5. One
// unwatched world clears raceCraft for the whole total, and so does an empty result.
Totals totals(const RaceWorldsResult& r) {
  Totals t;
  t.raceCraft = !r.reports.empty();
  int riders = 0;
  for (const RaceReport& rep : r.reports) {
    t.decisions += rep.riderDecisions;
    t.fieldResets += rep.fieldResets;
    t.raceCraft = t.raceCraft && rep.raceCraft;
    t.craft.passes += rep.craft.passes;
    t.craft.riderContacts += rep.craft.riderContacts;
    t.craft.hitFromBehind += rep.craft.hitFromBehind;
    // Seconds are summed, not shares, so longer close racing weighs more: 5 of 10 s and 5 of 30 s
    // side by side make 10 of 40, a quarter.
    t.craft.closeSeconds += rep.craft.closeSeconds;
    t.craft.sideBySideSeconds += rep.craft.sideBySideSeconds;
    for (const RiderReport& row : rep.table) {
      t.collisions += row.collisions;
      t.meanSpeed += row.meanSpeed;
      t.offRoad += row.offRoadShare;
      t.laps += row.laps;
      ++riders;
    }
  }
  if (riders > 0) {
    t.meanSpeed /= riders;
    t.offRoad /= riders;
    t.laps /= riders;
  }
  return t;
}

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

}  // namespace

std::string RaceWorldsJson(const RaceWorldsResult& r) {
  nlohmann::ordered_json j;
  j["worlds"] = nlohmann::ordered_json::array();
  // Each report goes through its own JSON text and back, so a world's entry has the same fields in
  // the same order as a single race's report.
  for (const RaceReport& rep : r.reports)
    j["worlds"].push_back(nlohmann::ordered_json::parse(RaceReportJson(rep)));
  const Totals t = totals(r);
  nlohmann::ordered_json total;
  total["worlds"] = r.reports.size();
  total["riderDecisions"] = t.decisions;
  total["meanLaps"] = round3(t.laps);
  total["meanSpeed"] = round3(t.meanSpeed);
  total["offRoadShare"] = round3(t.offRoad);
  total["collisions"] = t.collisions;
  total["fieldResets"] = t.fieldResets;
  if (t.raceCraft) total["raceCraft"] = RaceCraftJson(t.craft);
  j["total"] = total;
  return j.dump(2);
}

std::string RaceWorldsTable(const RaceWorldsResult& r) {
  std::ostringstream s;
  char line[256];  // fixed-width parts only; the policy text may be any length
  const std::string policy = r.reports.empty() ? "" : r.reports.front().policy;
  std::snprintf(line, sizeof line, "Races: %zu worlds in one process (%d computing at once), policy ",
                r.reports.size(), r.threads);
  s << line << policy << "\n\n";
  // Decided once for the whole result, so the header, the world rows and the total row have the
  // same columns.
  const bool craft = totals(r).raceCraft;
  std::snprintf(line, sizeof line, "%-6s %6s %6s %5s %9s %8s %10s %7s %10s", "world", "seed", "riders",
                "laps", "speed", "off-road", "collisions", "resets", "decisions");
  s << line;
  if (craft) s << RaceCraftColumnsHeader();
  s << "\n";
  auto row = [&](const char* name, const std::string& seed, int riders, const Totals& t) {
    std::snprintf(line, sizeof line, "%-6s %6s %6d %5.2f %5.1f m/s %7.1f%% %10d %7d %10ld", name,
                  seed.c_str(), riders, t.laps, t.meanSpeed, 100.0 * t.offRoad, t.collisions, t.fieldResets,
                  t.decisions);
    s << line;
    if (craft) s << RaceCraftColumns(t.craft);
    s << "\n";
  };
  int riders = 0;
  for (size_t k = 0; k < r.reports.size(); ++k) {
    // A result of one report lets totals work out this world's row by the same rules as the total
    // row.
    RaceWorldsResult one;
    one.reports.push_back(r.reports[k]);
    riders += r.reports[k].riders;
    row(std::to_string(k).c_str(), std::to_string(r.reports[k].seed), r.reports[k].riders, totals(one));
  }
  row("total", "", riders, totals(r));
  s << "\nlaps, speed and off-road: means over riders; collisions, resets and decisions: sums.\n";
  if (craft)
    s << "passes, contacts between riders and hits from behind: sums; side by side: of the close time.\n";
  return s.str();
}

}  // namespace Ostrel::Scenes

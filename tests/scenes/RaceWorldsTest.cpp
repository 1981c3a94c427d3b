// Several races in one process through the vectorised runner: each world must give the report
// the same race gives stepped alone, whatever the thread count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/agents/Academy.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceWorlds.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;

// Runs one race by hand and returns its report as JSON, as the yardstick for RunRaceWorlds. The
// order is world from the seed, scene, policy, flushPending, then the steps. The first test runs
// three worlds together, on three threads and then on one, and compares each report with this one
// as text, so a difference in a single digit fails. The second test checks that a behaviour type
// the runner does not take is refused.
std::string alone(const RaceSettings& settings, uint64_t seed, long steps, const RaceSceneOptions& o) {
  Engine::World world(seed);
  RaceScene scene = BuildRaceScene(world, settings, o);
  Engine::Agents::Academy::Instance(world).setPolicy(
      o.behaviourName, std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings)));
  world.flushPending();
  for (long i = 0; i < steps; ++i) world.step();
  return RaceReportJson(SummarizeRace(world, scene));
}

}  // namespace

TEST(RaceWorlds, EachWorldReportsWhatItsRaceGivesAlone) {
  const RaceSettings settings = RaceSettings::Load(DefaultRaceSettingsPath());
  RaceWorldsOptions o;
  o.worlds = 3;
  o.seed = 5;
  // At the shipped period of 5, 1203 = 240 × 5 + 3.
  o.steps = 1203;  // not a whole number of decision periods: the last steps follow the last decision
  o.scene.riders = 3;
  auto pilot = std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings));
  long lastDone = 0;
  for (int threads : {3, 1}) {
    o.threads = threads;
    const RaceWorldsResult r = RunRaceWorlds(settings, o, pilot, [&](long done, long) { lastDone = done; });
    // Fatal, because the loop below indexes three reports.
    ASSERT_EQ(r.reports.size(), 3u);
    // Progress counts steps over all the worlds together, so it ends at 3609.
    EXPECT_EQ(lastDone, 3 * 1203);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r.reports[static_cast<size_t>(k)].steps, 1203);
      // World k must have been seeded with the base seed plus k: world 2 is compared with a lone
      // race of seed 7.
      EXPECT_EQ(RaceReportJson(r.reports[static_cast<size_t>(k)]), alone(settings, 5 + k, 1203, o.scene))
          << "world " << k << " on " << threads << " threads";
    }
    const std::string json = RaceWorldsJson(r);
    EXPECT_NE(json.find("\"total\""), std::string::npos);
    // The total's race craft sums the worlds'.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(json);
    // Only the counts are added up here; sideBySide is not checked.
    for (const char* f : {"passes", "riderContacts", "hitFromBehind"}) {
      int sum = 0;
      for (const auto& w : j["worlds"]) sum += w["raceCraft"][f].get<int>();
      EXPECT_EQ(j["total"]["raceCraft"][f].get<int>(), sum) << f;
    }
    EXPECT_NE(RaceWorldsTable(r).find("total"), std::string::npos);
  }
}

TEST(RaceWorlds, RidersOnTheManualHookAreRefused) {
  const RaceSettings settings = RaceSettings::Load(DefaultRaceSettingsPath());
  RaceWorldsOptions o;
  o.scene.behaviourType = Engine::Agents::BehaviourType::HeuristicOnly;
  // The settings are the shipped ones and a policy is given, so the behaviour type is the only
  // option moved from its default.
  EXPECT_THROW(RunRaceWorlds(settings, o, std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings))),
               std::invalid_argument);
}

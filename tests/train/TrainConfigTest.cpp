/*
 * Checks that a training config is read, refused and written back faithfully, and that a race
 * environment built from it puts its settings into its worlds. Most tests load the shipped
 * rider.json, change a few race fields in memory, and either parse the config's own JSON again or
 * build a world and inspect its riders. A world's objects are mostly read after flushPending(),
 * and often a step(), has followed build(). Two later tests drive a runner through rounds of
 * collect() and act(), and one of them feeds the batches to a rollout to see how learning records
 * an episode's end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "game/GameLayers.h"
#include "platform/agents/Academy.h"
#include "platform/agents/PolicyFile.h"
#include "platform/agents/VectorRunner.h"
#include "platform/core/Assets.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/agents/MotorcycleAgent.h"
#include "support/ScratchFolder.h"
#include "train/RaceEnvironment.h"
#include "train/RacingRewards.h"
#include "train/Rollout.h"
#include "train/TrainConfig.h"

namespace {

using namespace Ostrel::Train;

// Writes the config out, parses it again and compares the identity() of both. The end-of-episode
// penalty is optional, so both copies are asserted to hold it before either is dereferenced.
TEST(TrainConfig, TheShippedConfigLoadsAndRoundTrips) {
  const TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  EXPECT_EQ(c.race.riders, 8);
  EXPECT_FALSE(c.race.roads.empty());
  const TrainConfig again = TrainConfig::FromJson(c.toJson(), c.source);
  EXPECT_EQ(again.identity(), c.identity());
  ASSERT_TRUE(c.race.endEpisodePenalty && again.race.endEpisodePenalty);
  EXPECT_EQ(*again.race.endEpisodePenalty, *c.race.endEpisodePenalty);
  TrainConfig softer = c;
  softer.race.endEpisodePenalty = 2.0f;
  EXPECT_NE(softer.identity(), c.identity());  // a resume with other rewards is refused
}

// Each row is a config text and a piece of the error it must raise. The check is for a substring,
// so a row may leave out the file name or the end of a message. Parsing must throw
// TrainConfigError; an exception of another type is not caught and fails the test.
TEST(TrainConfig, ABadFieldIsNamedWithItsFile) {
  // The large numbers sit on type limits. 18446744073709551615 is 2^64 - 1, the largest unsigned
  // 64-bit value, and gets the ordinary range message; 18446744073709551616 is one more and is
  // called too large. -9223372036854775809 is one below the smallest signed 64-bit value and is
  // called too small.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"{", "cfg.json: not valid JSON"},
      {R"({"stepz": 5})", "cfg.json: stepz: unknown field"},
      {R"({"worlds": 0})", "cfg.json: worlds: must be between 1 and 256, not 0"},
      {R"({"worlds": 2.5})", "cfg.json: worlds: must be a whole number"},
      {R"({"ppo": {"gamma": 1.5}})", "cfg.json: ppo.gamma: must be between 0 and 1"},
      {R"({"ppo": {"learningRate": 1e-4, "finalLearningRate": 1e-3}})",
       "ppo.finalLearningRate: must not be above"},
      {R"({"network": {"hidden": []}})", "cfg.json: network.hidden: must be an array"},
      {R"({"network": {"activation": "sigmoid"}})", "network.activation: must be \"tanh\" or \"relu\""},
      {R"({"race": {"roads": ["a.json", 3]}})", "cfg.json: race.roads[1]: must be a road file name"},
      {R"({"seed": -1})", "cfg.json: seed: must be between 0"},
      // Whole numbers past what a setting holds, also past 64 bits (which the parser reads as
      // floating), are too large or too small, not fractions.
      {R"({"worlds": 18446744073709551616})", "cfg.json: worlds: too large: must be between 1 and 256, not "},
      {R"({"worlds": 1e20})", "cfg.json: worlds: too large: must be between 1 and 256"},
      {R"({"seed": 18446744073709551616})",
       "cfg.json: seed: too large: must be between 0 and 18446744073709551615"},
      {R"({"seed": -9223372036854775809})", "cfg.json: seed: too small"},
      {R"({"network": {"hidden": [64, 1e30]}})", "cfg.json: network.hidden[1]: too large"},
      {R"({"network": {"hidden": [18446744073709551615]}})",
       "cfg.json: network.hidden[0]: must be between 1 and 4096, not 18446744073709551615"},
      {R"({"ppo": {"epochs": 2, "epochs": 3}})",
       "cfg.json: ppo.epochs: given twice (a key may appear only once)"},
      {R"({"race": {"endEpisodePenalty": -1}})",
       "cfg.json: race.endEpisodePenalty: must be between 0 and 1000"},
      {R"({"race": {"conePenalty": -1}})", "cfg.json: race.conePenalty: must be between 0 and 1000"},
      {R"({"race": {"rampEnd": 0}})", "cfg.json: race.rampEnd: must be between 0.01 and 1, not 0"},
      {R"({"race": {"passReward": -1}})", "cfg.json: race.passReward: must be between 0 and 1000"},
      {R"({"race": {"riderContactPenalty": "high"}})",
       "cfg.json: race.riderContactPenalty: must be a number"},
      {R"({"race": {"wakePenalty": 2000}})", "cfg.json: race.wakePenalty: must be between 0 and 1000"},
      {R"({"race": {"startGrid": "yes"}})", "cfg.json: race.startGrid: must be true or false"},
      {R"({"race": {"opponents": 3}})", "cfg.json: race.opponents: must be an object"},
      {R"({"race": {"opponents": {"autopilots": -1}}})",
       "cfg.json: race.opponents.autopilots: must be between 0 and 63"},
      {R"({"race": {"opponents": {"snapshots": 1.5}}})",
       "cfg.json: race.opponents.snapshots: must be a whole number"},
      {R"({"race": {"opponents": {"pace": [1, 1]}}})", "cfg.json: race.opponents.pace: unknown field"},
      {R"({"race": {"opponents": {"paceRange": [0.8]}}})",
       "cfg.json: race.opponents.paceRange: must be [lowest, highest], two paces"},
      {R"({"race": {"opponents": {"paceRange": [1.2, 0.8]}}})",
       "cfg.json: race.opponents.paceRange: the lowest pace comes first"},
      {R"({"race": {"opponents": {"paceRange": [0.05, 1]}}})",
       "cfg.json: race.opponents.paceRange[0]: must be between 0.1 and 2"},
      {R"({"race": {"opponents": {"snapshotAge": 0}}})",
       "cfg.json: race.opponents.snapshotAge: must be between 1 and 1000000"},
      {R"({"ppo": {"normalizeAdvantages": 1}})", "cfg.json: ppo.normalizeAdvantages: must be true or false"},
      {R"({"network": {"activation": ""}})", "cfg.json: network.activation: must not be empty"},
      {R"({"network": {"initialActionMean": [0.5, 1.5]}})",
       "cfg.json: network.initialActionMean[1]: must be between -1 and 1, not 1.5"},
      {R"({"ppo": {"gamma": 1e400}})", "cfg.json: ppo.gamma: the number is too large to read"},
      {R"({"race": {"observationLayout": "eyes"}})",
       "cfg.json: race.observationLayout: must be \"standard\" or \"sight\" (got \"eyes\")"},
  };
  for (const auto& c : cases) {
    try {
      TrainConfig::FromJson(c.json, "cfg.json");
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const TrainConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(TrainConfig::Load("no/such/config.json"), TrainConfigError);
  // A seed takes all 64 bits, as the programs' --seed does.
  EXPECT_EQ(TrainConfig::FromJson(R"({"seed": 18446744073709551615})", "cfg.json").seed,
            18446744073709551615ULL);
}

// The riders' layout: the config's race.observationLayout, else the race settings', else the
// standard one; a config and race settings that name different ones are refused. A config that
// names none keeps its identity, so the runs made before there was a choice resume.
TEST(TrainConfig, TheObservationLayoutOfTheConfigAndOfItsRaceSettingsMustAgree) {
  using Ostrel::ObservationLayout;
  const Ostrel::Testing::ScratchFolder tmp("ostrel-train-layout");
  const TrainConfig shipped = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  EXPECT_EQ(shipped.identity().find("observationLayout"), std::string::npos);
  struct Case {
    std::optional<ObservationLayout> config;
    const char* settings;                     // agent.observationLayout; nullptr: none
    std::optional<ObservationLayout> ridden;  // none: refused
  };
  // The first four rows must load with the layout in the last column. In the last two both places
  // name a layout and the names differ, so an empty last column stands for a refusal.
  const Case cases[] = {
      {std::nullopt, nullptr, ObservationLayout::Standard},
      {std::nullopt, "sight", ObservationLayout::Sight},
      {ObservationLayout::Sight, nullptr, ObservationLayout::Sight},
      {ObservationLayout::Sight, "sight", ObservationLayout::Sight},
      {ObservationLayout::Sight, "standard", std::nullopt},
      {ObservationLayout::Standard, "sight", std::nullopt},
  };
  std::ifstream in(Engine::Assets::path("race_settings.json"));
  const nlohmann::json base = nlohmann::json::parse(in);
  // Each case starts from a fresh copy of `base`, so a layout set by one case does not stay for
  // the next, while the file race.json is overwritten each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config ? Ostrel::ObservationLayoutName(*c.config) : "-") + " / " +
                 (c.settings ? c.settings : "-"));
    nlohmann::json j = base;
    if (c.settings) j["agent"]["observationLayout"] = c.settings;
    j["road"]["file"] = Engine::Assets::path("roads/default_road.json");
    const std::string settingsPath = (tmp / "race.json").string();
    // The stream is a temporary, closed at the end of this statement, so the whole text is written
    // out before the environment reads it.
    std::ofstream(settingsPath) << j.dump();
    TrainConfig config = shipped;
    config.race.settings = settingsPath;
    config.race.observationLayout = c.config;
    // An unset layout must come back unset, not as the standard one: filled in, it would count as
    // a choice and clash with race settings that ask for "sight".
    EXPECT_EQ(TrainConfig::FromJson(config.toJson(), "again.json").race.observationLayout, c.config);
    try {
      const RaceEnvironment env(config);
      // Reaching this line means the pair was accepted. The assertion also guards `*c.ridden`
      // below, which is empty for the refused pairs.
      ASSERT_TRUE(c.ridden) << "accepted";
      EXPECT_EQ(env.layout(), *c.ridden);
      EXPECT_EQ(env.observationSize(), Ostrel::MotorcycleAgent::ObservationSize(4, *c.ridden));
    } catch (const TrainConfigError& e) {
      ASSERT_FALSE(c.ridden) << e.what();
      const std::string expected = config.source + ": race.observationLayout: \"" +
                                   Ostrel::ObservationLayoutName(*c.config) + "\", but the race settings " +
                                   settingsPath + " ask for \"" + c.settings + "\" (agent.observationLayout)";
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// The penalties move linearly with progress / rampEnd, held at the final value once that reaches
// 1. The value is start + fraction x (final - start): half-way, the off-road factor is 0.2 + 0.5 x
// 0.8 = 0.6 and the collision penalty 0.5 + 0.5 x 2 = 1.5. The cone penalty has no start setting
// and climbs from 0, here to 3.
TEST(TrainConfig, TheOffRoadCollisionAndConePenaltiesMoveFromTheirStartToTheirFinalValuesOverTheRun) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.offRoadPenaltyFactor = 0.2f;
  c.race.offRoadPenaltyFactorFinal = 1.0f;
  c.race.collisionPenalty = 0.5f;
  c.race.collisionPenaltyFinal = 2.5f;
  c.race.conePenalty = 3.0f;
  c.race.rampEnd = 1.0f;
  RaceEnvironment env(c);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 0.2f);
  EXPECT_FLOAT_EQ(env.collisionPenalty(), 0.5f);
  EXPECT_FLOAT_EQ(env.conePenalty(), 0.0f);
  env.setProgress(0.5);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 0.6f);
  EXPECT_FLOAT_EQ(env.collisionPenalty(), 1.5f);
  EXPECT_FLOAT_EQ(env.conePenalty(), 1.5f);
  env.setProgress(1.0);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 1.0f);
  EXPECT_FLOAT_EQ(env.collisionPenalty(), 2.5f);
  // Ramps that end half-way hold their final values for the second half.
  c.race.rampEnd = 0.5f;
  RaceEnvironment early(c);
  early.setProgress(0.25);
  // With rampEnd 0.5 a progress of 0.25 is half the ramp, so the value is 0.6 again; at 0.75 the
  // ramp is over.
  EXPECT_FLOAT_EQ(early.offRoadPenaltyFactor(), 0.6f);
  early.setProgress(0.75);
  EXPECT_FLOAT_EQ(early.offRoadPenaltyFactor(), 1.0f);
  EXPECT_FLOAT_EQ(early.collisionPenalty(), 2.5f);
  EXPECT_EQ(TrainConfig::FromJson(c.toJson(), c.source).race.rampEnd, 0.5f);
  c.race.offRoadPenaltyFactorFinal.reset();
  c.race.collisionPenaltyFinal.reset();
  RaceEnvironment fixed(c);
  fixed.setProgress(0.7);
  EXPECT_FLOAT_EQ(fixed.offRoadPenaltyFactor(), 0.2f);
  EXPECT_FLOAT_EQ(fixed.collisionPenalty(), 0.5f);
}

// The riders of worlds already running take the ramped penalties up at their next step.
TEST(RaceEnvironment, TheRampReachesTheRidersOfRunningWorlds) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = 1;
  c.race.offRoadPenaltyFactor = 0.2f;
  c.race.offRoadPenaltyFactorFinal = 1.0f;
  c.race.collisionPenaltyFinal = 2.5f;
  c.race.rampEnd = 1;
  RaceEnvironment env(c);
  Engine::World world;
  env.build(world, 0, 1);
  world.flushPending();
  world.step();
  const Ostrel::MotorcycleAgent& rider = *world.findObjectsOfType<Ostrel::MotorcycleAgent>().at(0);
  EXPECT_FLOAT_EQ(rider.offRoadPenaltyFactor, 0.2f);
  env.setProgress(0.5);
  // The new value is looked for only after another step, which carries it to the rider. At
  // progress 0.5 the factor is 0.2 + 0.5 x 0.8 = 0.6.
  world.step();
  EXPECT_FLOAT_EQ(rider.offRoadPenaltyFactor, env.offRoadPenaltyFactor());
  EXPECT_GT(rider.offRoadPenaltyFactor, 0.2f);
  EXPECT_FLOAT_EQ(rider.collisionPenalty, env.collisionPenalty());
}

// The racing rewards are part of what a run is, and the race is watched for them (RaceCraft,
// read by the rewards) only in worlds of a config that sets one.
TEST(RaceEnvironment, TheRaceIsWatchedForRacingRewardsOnlyWhenOneIsSet) {
  TrainConfig shipped = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  shipped.race.riders = 2;
  // A pointer to member picks the one reward that a case sets, so a single loop body covers all
  // three fields.
  struct Case {
    float RaceTrainConfig::*reward;
    float value;
  };
  // The zero row is the control: with no reward set the identity must stay that of the shipped
  // config and no RaceCraft may be created.
  const Case cases[] = {{&RaceTrainConfig::passReward, 0},
                        {&RaceTrainConfig::passReward, 0.5f},
                        {&RaceTrainConfig::riderContactPenalty, 0.25f},
                        {&RaceTrainConfig::wakePenalty, 0.1f}};
  for (const Case& k : cases) {
    TrainConfig c = shipped;
    c.race.*k.reward = k.value;
    SCOPED_TRACE(c.toJson());
    const TrainConfig again = TrainConfig::FromJson(c.toJson(), c.source);
    EXPECT_EQ(again.race.*k.reward, k.value);
    EXPECT_EQ(again.identity() == shipped.identity(), k.value == 0);
    RaceEnvironment env(c);
    Engine::World world;
    env.build(world, 0, 1);
    world.flushPending();
    const auto* craft = world.findObjectOfType<Ostrel::RaceCraft>();
    EXPECT_EQ(craft != nullptr, k.value > 0);
    if (!craft) continue;
    const auto* rewards = craft->gameObject().getComponent<RacingRewards>();
    ASSERT_NE(rewards, nullptr);
    EXPECT_EQ(rewards->rewardTo.size(), 2u);
    EXPECT_EQ(rewards->weights.pass, c.race.passReward);
    EXPECT_EQ(rewards->weights.contact, c.race.riderContactPenalty);
    EXPECT_EQ(rewards->weights.wake, c.race.wakePenalty);
  }
}

// A config's start grid reaches every world it builds and is part of the run; a training road
// that does not take the field is refused at once, naming the config and the road.
TEST(RaceEnvironment, TheStartGridOfTheConfigStartsEveryWorldsFieldTwoAbreast) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = 4;
  c.race.startGrid = true;
  const TrainConfig again = TrainConfig::FromJson(c.toJson(), c.source);
  EXPECT_TRUE(again.race.startGrid);
  TrainConfig single = c;
  single.race.startGrid = false;
  EXPECT_NE(single.identity(), c.identity());
  EXPECT_EQ(single.toJson().find("startGrid"), std::string::npos) << "older runs resume";
  RaceEnvironment env(c);
  for (int index = 0; index < 2; ++index) {
    Engine::World world;
    env.build(world, index, 7);
    world.flushPending();
    const auto riders = world.findObjectsOfType<Ostrel::MotorcycleAgent>();
    ASSERT_EQ(riders.size(), 4u);
    // Even places stand on the positive side and odd ones on the other: places 0 and 1 form the
    // front row, 2 and 3 the next. Frames are negative behind the line, so a smaller frame is
    // further back.
    for (size_t k = 0; k < riders.size(); ++k) {
      ASSERT_TRUE(riders[k]->startSlot) << k;
      EXPECT_LT(riders[k]->startSlot->frame, 0) << "behind the line";
      EXPECT_EQ(riders[k]->startSlot->lateral > 0, k % 2 == 0) << k;
    }
    EXPECT_EQ(riders[0]->startSlot->frame, riders[1]->startSlot->frame) << "a row";
    EXPECT_LT(riders[2]->startSlot->frame, riders[1]->startSlot->frame) << "the next row behind";
  }
  // The refusal comes from the constructor, before any world is built, and its text names the
  // config's source and the road's index.
  c.race.riders = 64;
  try {
    RaceEnvironment tooMany(c);
    ADD_FAILURE() << "accepted 64 riders on the grid";
  } catch (const TrainConfigError& e) {
    EXPECT_NE(std::string(e.what()).find(c.source + ": race.roads[0]: "), std::string::npos) << e.what();
  }
}

// The environment's worlds in a runner, a thread each, built from the set seed 3.
std::unique_ptr<Engine::Agents::VectorRunner> runnerOf(RaceEnvironment& env, int worlds) {
  // The build callback keeps a reference to `env`, so the environment has to outlive the runner;
  // callers declare it first. The seed 3 goes both to the runner and to build().
  Engine::Agents::RunnerOptions ro;
  ro.worlds = worlds;
  ro.threads = worlds;
  ro.seed = 3;
  return std::make_unique<Engine::Agents::VectorRunner>(
      ro, [&env](Engine::World& w, int k) { env.build(w, k, 3); });
}

// Whatever is not an opponent learns: 8 riders with 3 autopilots and 2 snapshots leave 3 learners,
// 5 with 2 and 1 leave 2, and 4 with 2 and 2 leave none. Paces are drawn from 0.7 to 1.3.
TrainConfig withOpponents(int riders, int autopilots, int snapshots) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = riders;
  c.race.opponents.autopilots = autopilots;
  c.race.opponents.snapshots = snapshots;
  c.race.opponents.paceLow = 0.7f;
  c.race.opponents.paceHigh = 1.3f;
  return c;
}

// Which riders are opponents and their paces are drawn per world from the set's seed: the same
// again for the same seed, spread over the field, and the autopilots of a world built from it
// ride at those paces; the snapshot opponents ride the run's earlier policy once there is one,
// the autopilot until then. A field of opponents only is refused.
TEST(RaceEnvironment, OpponentsAreSpreadThroughTheFieldAtPacesThatRepeatForASeed) {
  TrainConfig c = withOpponents(8, 3, 2);
  const TrainConfig again = TrainConfig::FromJson(c.toJson(), c.source);
  EXPECT_EQ(again.race.opponents.autopilots, 3);
  EXPECT_EQ(again.race.opponents.snapshots, 2);
  EXPECT_FLOAT_EQ(again.race.opponents.paceHigh, 1.3f);
  RaceEnvironment env(c);
  std::set<int> slotsUsed;
  std::set<std::vector<int>> fields;
  // Two seeds of eight worlds give 16 fields. Asking twice for the same index and seed must give
  // the same draw, so the result may not depend on earlier calls.
  for (uint64_t seed : {1, 2})
    for (int index = 0; index < 8; ++index) {
      const RaceEnvironment::Opponents o = env.opponentsFor(index, seed);
      const RaceEnvironment::Opponents same = env.opponentsFor(index, seed);
      EXPECT_EQ(o.autopilots, same.autopilots);
      EXPECT_EQ(o.snapshots, same.snapshots);
      EXPECT_EQ(o.paces, same.paces);
      ASSERT_EQ(o.autopilots.size(), 3u);
      ASSERT_EQ(o.snapshots.size(), 2u);
      // A set drops duplicates: 3 autopilots and 2 snapshots reach a size of 5 only if no rider
      // was drawn twice.
      std::set<int> all(o.autopilots.begin(), o.autopilots.end());
      all.insert(o.snapshots.begin(), o.snapshots.end());
      EXPECT_EQ(all.size(), 5u) << "each rider is one opponent at most";
      for (float pace : o.paces) {
        EXPECT_GE(pace, 0.7f);
        EXPECT_LE(pace, 1.3f);
      }
      slotsUsed.insert(all.begin(), all.end());
      fields.insert(std::vector<int>(all.begin(), all.end()));
    }
  EXPECT_EQ(slotsUsed.size(), 8u) << "every place of the field has an opponent in some world";
  EXPECT_GT(fields.size(), 8u) << "the worlds' fields differ";
  EXPECT_NE(env.opponentsFor(0, 1).paces, env.opponentsFor(0, 2).paces);

  // The same index and seed as the build() below, so this draw predicts which riders of that world
  // are opponents.
  const RaceEnvironment::Opponents o = env.opponentsFor(1, 2);
  auto policyOf = [](Engine::World& world, const std::string& behaviour) {
    return Engine::Agents::Academy::Instance(world).policy(behaviour);
  };
  Engine::World world;
  env.build(world, 1, 2);
  const auto riders = world.findObjectsOfType<Ostrel::MotorcycleAgent>(true);
  ASSERT_EQ(riders.size(), 8u);
  // The drawn numbers index the riders in the order the world lists them, and names count from 1:
  // autopilots[0] is the rider of "Autopilot 1" and rides at paces[0].
  for (size_t k = 0; k < o.autopilots.size(); ++k) {
    const std::string name = "Autopilot " + std::to_string(k + 1);
    EXPECT_EQ(riders[static_cast<size_t>(o.autopilots[k])]->behaviour.behaviourName, name);
    const auto* pilot = dynamic_cast<const Ostrel::AutopilotPolicy*>(policyOf(world, name).get());
    ASSERT_NE(pilot, nullptr) << name;
    EXPECT_EQ(pilot->pilot().pace, o.paces[k]);
  }
  for (int r : o.snapshots)
    EXPECT_EQ(riders[static_cast<size_t>(r)]->behaviour.behaviourName, RaceEnvironment::kSnapshotBehaviour);
  // No snapshot has been set yet, so an autopilot stands in under the snapshot behaviour, at a
  // pace of its own, `standInPace`.
  const auto* standIn = dynamic_cast<const Ostrel::AutopilotPolicy*>(
      policyOf(world, RaceEnvironment::kSnapshotBehaviour).get());
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->pilot().pace, o.standInPace);
  int learners = 0;
  for (const Ostrel::MotorcycleAgent* r : riders) learners += r->behaviour.behaviourName == env.behaviour();
  EXPECT_EQ(learners, 3);

  auto earlier = std::make_shared<const Engine::Agents::MlpPolicy>(
      Engine::Agents::readPolicyFile(Engine::Assets::path("policies/rider.safetensors")));
  env.setSnapshot(earlier);
  Engine::World later;
  env.build(later, 1, 2);
  EXPECT_EQ(policyOf(later, RaceEnvironment::kSnapshotBehaviour), earlier);

  try {
    RaceEnvironment none(withOpponents(4, 2, 2));
    ADD_FAILURE() << "accepted a field without a learner";
  } catch (const TrainConfigError& e) {
    EXPECT_NE(
        std::string(e.what()).find(c.source + ": race.opponents: 4 opponents (autopilots and snapshots) "
                                              "leave no learner among the 4 riders"),
        std::string::npos)
        << e.what();
  }
}

// In a world with opponents the runner gathers only the learners' decisions (the opponents are
// decided inside the world, and ride), and the columns are the learners' own.
TEST(RaceEnvironment, AMixedWorldGathersOnlyTheLearnersDecisions) {
  const TrainConfig c = withOpponents(5, 2, 1);
  RaceEnvironment env(c);
  const auto owned = runnerOf(env, 2);
  Engine::Agents::VectorRunner& runner = *owned;
  (void)env.metrics(runner);
  // One round is collect(), fill in the actions, act(). Only the learners' rows are there to be
  // filled; the opponents move without any action from this loop.
  for (int round = 0; round < 150; ++round) {
    Engine::Agents::StepBatch& batch = runner.collect();
    for (const char* other : {"Autopilot 1", "Autopilot 2", "Snapshot"})
      EXPECT_EQ(batch.find(other), nullptr);
    Engine::Agents::BehaviourBatch* b = batch.find("Rider");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size(), 2 * 2) << "two learners in each of two worlds";
    for (int r = 0; r < b->size(); ++r) b->actionRow(r)[0] = 0.6f;
    runner.act();
  }
  const std::vector<double> m = env.metrics(runner);
  double learnt = 0, everyone = 0, learnerSeconds = 0, seconds = 0;
  for (int k = 0; k < runner.size(); ++k)
    for (const Ostrel::MotorcycleAgent* a : runner.world(k).findObjectsOfType<Ostrel::MotorcycleAgent>()) {
      const double s = static_cast<double>(a->tally().actionSteps) * runner.world(k).time().fixedDeltaTime();
      everyone += a->tally().distance;
      seconds += s;
      if (a->behaviour.behaviourName != "Rider") {
        EXPECT_GT(a->tally().distance, 20.0) << "an opponent rides on its own policy";
        continue;
      }
      learnt += a->tally().distance;
      learnerSeconds += s;
    }
  // The speed is total distance over total time, not a mean of the riders' speeds. Riders covering
  // 30 m in 1 s and 10 m in 3 s give 40 / 4 = 10 m/s, where the mean would be about 16.7.
  EXPECT_NEAR(m.at(0), learnt / learnerSeconds, 1e-6);
  // Without a clear gap to the speed of the whole field, the check above would also pass with the
  // opponents counted in.
  EXPECT_GT(std::fabs(m.at(0) - everyone / seconds), 0.1) << "the opponents are not in it";
}

// The training config's rank penalty replaces the race settings' in every world it builds, and
// a config that sets it keeps it through its saved copy.
TEST(RaceEnvironment, TheConfigsRankPenaltyReachesTheRanker) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = 2;
  // Zero is a value of its own, unlike an unset penalty, which leaves the race settings' in force.
  // So the saved copy must hold it, and not drop it as empty.
  c.race.loseRankPenalty = 0.0f;
  ASSERT_TRUE(TrainConfig::FromJson(c.toJson(), c.source).race.loseRankPenalty);
  EXPECT_EQ(*TrainConfig::FromJson(c.toJson(), c.source).race.loseRankPenalty, 0.0f);
  RaceEnvironment env(c);
  Engine::World world;
  env.build(world, 0, 1);
  world.flushPending();
  EXPECT_EQ(world.findObjectsOfType<Ostrel::AgentRanker>().at(0)->loseRankPenalty, 0.0f);
}

// A field reset puts the riders back at the start before their episodes end: learning takes
// it as a cut, bootstrapping from the observation of the rider's last decision before the
// reset, not from one taken at the start frame it was moved to.
TEST(RaceEnvironment, AFieldResetIsLearntAsACutFromTheRidersLastObservationBeforeIt) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = 2;
  RaceEnvironment env(c);
  const auto owned = runnerOf(env, 1);
  Engine::Agents::VectorRunner& runner = *owned;
  Ostrel::AgentRanker* ranker = runner.world(0).findObjectOfType<Ostrel::AgentRanker>();
  ASSERT_NE(ranker, nullptr);
  ranker->forceResetInterval = 200;  // steps: the riders are well under way by then
  Rollout rollout(env.observationSize(), env.actionSize());
  // Asks the environment about an ending's cause. Where it says the cause cuts an episode short,
  // the rollout records a truncation although the batch calls it a termination.
  rollout.cutShortBy([&](int cause) { return env.cutsShort(cause); });
  Engine::Agents::BehaviourBatch* b = runner.collect().find("Rider");
  ASSERT_NE(b, nullptr);
  bool first = true;
  // Runs until a batch brings ended episodes, at most 60 rounds so that a reset which does not
  // come fails the assertion below instead of looping on.
  for (int round = 0; round < 60 && b->terminalSize() == 0; ++round) {
    if (!first) rollout.complete(*b, 1.0f);
    first = false;
    for (int r = 0; r < b->size(); ++r) {
      b->actionRow(r)[0] = 0.8f;  // throttle, no brake, straight on
      b->actionRow(r)[1] = -1.0f;
    }
    // The actions are written before open(), which stores them with the transitions, and act()
    // follows to move the world on. The batch pointer is fetched anew after each collect().
    rollout.open(*b);
    runner.act();
    b = runner.collect().find("Rider");
  }
  ASSERT_EQ(b->terminalSize(), 2) << "both riders' episodes end at the field reset";
  const int before = rollout.size();
  rollout.complete(*b, 1.0f);
  for (int i = 0; i < b->terminalSize(); ++i) {
    EXPECT_TRUE(b->isTerminated(i));  // the race's own bookkeeping stays a termination
    EXPECT_EQ(b->terminalCause(i), static_cast<int>(Ostrel::MotorcycleAgent::EndCause::FieldReset));
  }
  const auto obs = rollout.observations();
  const auto boot = rollout.bootstrapObservations();
  int cut = 0;
  for (int t = 0; t < before; ++t) {
    if (rollout.ends()[static_cast<size_t>(t)] != TransitionEnd::Truncated) continue;
    ++cut;
    // Index of the bootstrap observation that belongs to transition t; a negative one would mean
    // it has none.
    const int row = rollout.bootstrapRows()[static_cast<size_t>(t)];
    ASSERT_GE(row, 0);
    // The rider's own last decision, and not where the reset put it (its next observation).
    EXPECT_EQ(boot.row(row), obs.row(t));
    int agentRow = -1;
    // The last batch also holds the riders' first observations after the reset. None may equal the
    // one kept, or the test could not tell the two apart.
    for (int r = 0; r < b->size(); ++r)
      if (b->observations().row(r) == obs.row(t)) agentRow = r;
    EXPECT_EQ(agentRow, -1);
  }
  EXPECT_EQ(cut, 2);
}

}  // namespace

// A rider sent into a cone: twin worlds of the same seed, one with the training-only cone
// penalty at its full value, differ in the rider's reward by whole cone penalties.
TEST(RaceEnvironment, ARiderRunningIntoAConePaysTheConePenaltyWhileTraining) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.riders = 1;
  // Rides one world with the given penalty and returns the reward gained on the way. Index and
  // seed are the same on each call, so the two rides differ in the penalty alone.
  auto rideIntoACone = [&](float conePenalty) {
    c.race.conePenalty = conePenalty;
    RaceEnvironment env(c);
    // The cone penalty climbs from 0 with the run's progress; at progress 0 both rides would cost
    // the same.
    env.setProgress(1.0);
    Engine::World world;
    env.build(world, 0, 1);
    world.flushPending();
    world.step();
    Ostrel::MotorcycleAgent& rider = *world.findObjectsOfType<Ostrel::MotorcycleAgent>().at(0);
    Engine::GameObject* cone = nullptr;
    for (const auto& o : world.objects())
      if (o->layer() == Ostrel::GameLayer::Cone) cone = o.get();
    // ASSERT_NE returns nothing, which does not fit a lambda returning a float, hence the
    // expectation and the early return.
    EXPECT_NE(cone, nullptr);
    if (!cone) return 0.0f;
    // The cone is put on the road 4 m ahead of the rider, which rides at it.
    Engine::Rigidbody& body = *rider.gameObject().getComponent<Engine::Rigidbody>();
    Engine::Rigidbody& coneBody = *cone->getComponent<Engine::Rigidbody>();
    const Engine::Vector3 ahead = rider.transform().forward();
    // Moves the cone's body by the gap between its transform and the goal, so an offset between
    // body and transform is kept.
    coneBody.setPosition(coneBody.position() +
                         (body.position() + ahead * 4.0f - cone->transform().position()));
    body.setVelocity(ahead * 8.0f);
    const float before = rider.GetCumulativeReward();
    for (int i = 0; i < 40; ++i) world.step();
    return rider.GetCumulativeReward() - before;
  };
  const float plain = rideIntoACone(0);
  const float shaped = rideIntoACone(2.5f);
  // The penalty is the rides' only difference, so dividing by it counts the cone hits: a gap of
  // 5.0 / 2.5 = 2. A fraction would mean that something else differed too.
  const float cones = (plain - shaped) / 2.5f;
  EXPECT_GE(cones, 1.0f - 1e-3f) << plain << " " << shaped;
  EXPECT_NEAR(cones, std::round(cones), 1e-3f);
}

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Assets.h"
#include "platform/core/Assets.h"
#include "train/RaceEnvironment.h"
#include "train/TrainConfig.h"

namespace {

using namespace Ostrel::Train;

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

TEST(TrainConfig, ABadFieldIsNamedWithItsFile) {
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
      {R"({"ppo": {"epochs": 2, "epochs": 3}})", "cfg.json: ppo.epochs: given twice"},
      {R"({"race": {"endEpisodePenalty": -1}})",
       "cfg.json: race.endEpisodePenalty: must be between 0 and 1000"},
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
}

TEST(TrainConfig, TheOffRoadPenaltyMovesFromItsStartToItsFinalValueOverTheRun) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.race.offRoadPenaltyFactor = 0.2f;
  c.race.offRoadPenaltyFactorFinal = 1.0f;
  RaceEnvironment env(c);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 0.2f);
  env.setProgress(0.5);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 0.6f);
  env.setProgress(1.0);
  EXPECT_FLOAT_EQ(env.offRoadPenaltyFactor(), 1.0f);
  c.race.offRoadPenaltyFactorFinal.reset();
  RaceEnvironment fixed(c);
  fixed.setProgress(0.7);
  EXPECT_FLOAT_EQ(fixed.offRoadPenaltyFactor(), 0.2f);
}

}  // namespace

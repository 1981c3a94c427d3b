#include <gtest/gtest.h>

#include <string>

#include "platform/core/Assets.h"
#include "train/TrainConfig.h"

namespace {

using namespace Ostrel::Train;

TEST(TrainConfig, TheShippedConfigLoadsAndRoundTrips) {
  const TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  EXPECT_EQ(c.race.riders, 8);
  EXPECT_FALSE(c.race.roads.empty());
  EXPECT_EQ(TrainConfig::FromJson(c.toJson(), c.source).identity(), c.identity());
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

}  // namespace

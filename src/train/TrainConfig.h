// The training run's settings: what the PPO learner does (network, normalisation, update), how
// many worlds and riders it steps, and which race it trains in. Read from a JSON file
// (assets/train/rider.json); every field is optional, checked on load, unknown fields are
// refused, and a bad one is reported as "<file>: <field>: <problem>" before any work starts.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "race/agents/ObservationLayout.h"

namespace Ostrel::Train {

struct TrainConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NetworkConfig {
  std::vector<int> hidden{128, 128};  // widths of the hidden layers, for actor and critic alike
  std::string activation = "tanh";    // "tanh" or "relu"
  float initialLogStd = -0.5f;        // the Gaussian's log standard deviation before training
  // The policy's mean action before training (one per action; empty: zeros). A rider that
  // starts out neither throttling nor braking stands still and never sees what riding earns.
  std::vector<float> initialActionMean;
};

struct NormalisationConfig {
  bool enabled = true;    // running mean and variance of the observations
  float clip = 5.0f;      // normalised values are clamped to +-clip (0: no clamp)
  float epsilon = 1e-8f;  // added to the variance
};

struct PpoConfig {
  int rolloutLength = 64;       // decisions per agent between two updates
  int epochs = 4;               // passes over each rollout
  int minibatches = 4;          // per epoch
  float gamma = 0.99f;          // discount per decision
  float lambda = 0.95f;         // GAE
  float clipRange = 0.2f;       // of the probability ratio
  float valueClipRange = 0.2f;  // of the value change per update; 0: plain squared error
  float valueCoefficient = 0.5f;
  float entropyCoefficient = 0.0f;
  float learningRate = 3e-4f;       // at the first update
  float finalLearningRate = 3e-5f;  // reached linearly at the last update
  float maxGradNorm = 0.5f;         // of the actor's gradients and of the critic's, each; 0: none
  float rewardScale = 1.0f;         // rewards are multiplied by it before learning
  bool normalizeAdvantages = true;  // per minibatch
  float adamEpsilon = 1e-5f;
};

// Riders of each training world that are not the learner: their decisions are not learnt from,
// and they ride under another behaviour name than the learners'.
struct OpponentsConfig {
  // Riders the autopilot drives, each at its own pace (a scale on its target speed) drawn per
  // world from paceRange by the world's seed.
  int autopilots = 0;
  float paceLow = 1, paceHigh = 1;
  // Riders an earlier policy of this run drives: the one of the checkpoint at least snapshotAge
  // updates before the worlds are built; until there is one, the autopilot at a pace from
  // paceRange.
  int snapshots = 0;
  int snapshotAge = 50;
  int count() const { return autopilots + snapshots; }
};

// The race the riders learn in (ignored by other environments).
struct RaceTrainConfig {
  std::string settings = "../race_settings.json";  // race settings, relative to the config file
  std::vector<std::string> roads;  // training roads (relative to the config file); empty: the settings' road
  int riders = 8;                  // per world
  bool cones = true;
  int maxStep = 3000;            // physics steps per episode before it is truncated
  double baselineSeconds = 120;  // simulated seconds of the autopilot measured for the plot; 0: none
  // The riders' reward settings while training, in place of the race settings' values (unset:
  // the race settings'). They shape only what the riders learn from, not how a race is run.
  std::optional<float> offRoadPenaltyFactor, endEpisodePenalty, collisionPenalty;
  // The ranker's penalty for a lost rank: the rank is judged by straight-line distance to the
  // last rider, which the riders cannot see, so in training it is mostly noise.
  std::optional<float> loseRankPenalty;
  // When set, the off-road (collision) penalty moves linearly from its start value to this one
  // at the end, set anew at every update: riders first learn to ride at all,
  // then to stay on the road and clear of what they can see.
  std::optional<float> offRoadPenaltyFactorFinal, collisionPenaltyFinal;
  // The share of the run after which the ramps hold their final values: below 1 the riders
  // still learn, at a useful learning rate, under the penalties they are finally judged by.
  float rampEnd = 1;
  // A penalty for each cone a rider runs into, on top of the collision penalty, rising linearly
  // from 0 at the start to this value at the end: cones are what the riders can see, so they can
  // learn to ride round them.
  float conePenalty = 0;
  // Rewards for racing one another, as the race's RaceCraft judges it (0: none): a pass made
  // earns passReward and the rider passed loses as much; each contact between two riders costs
  // both riderContactPenalty (beside collisionPenalty); each second a rider spends in another's
  // wake (RaceCraft::kWakeRange behind, less than kWakeGap aside) costs it wakePenalty.
  float passReward = 0, riderContactPenalty = 0, wakePenalty = 0;
  // Start each world's field two abreast on the start grid (and put it back there at a field
  // reset) rather than single file.
  bool startGrid = false;
  // Which riders of each world are opponents, drawn per world from its seed; the rest learn.
  OpponentsConfig opponents;
  // The riders' observation layout ("standard" or "sight"). Unset: the race settings' (standard
  // when they name none); race settings that name the other one are refused.
  std::optional<ObservationLayout> observationLayout;
};

struct TrainConfig {
  long steps = 2'000'000;  // rider decisions to train for
  int worlds = 8;          // worlds stepped in parallel
  int threads = 8;         // simulation threads; the learner uses up to learnerThreads of them
  int learnerThreads = 4;  // torch and BLAS threads (capped by threads)
  uint64_t seed = 1;
  int checkpointEvery = 10;  // updates; the worlds are also rebuilt there
  NetworkConfig network;
  NormalisationConfig normalisation;
  PpoConfig ppo;
  RaceTrainConfig race;

  std::string source = "built-in training settings";

  // Paths in the file resolved against its folder.
  std::string resolve(const std::string& path) const;
  // The settings that make a run what it is, as canonical JSON: everything except `steps`,
  // `threads` and `learnerThreads` (which may change when a run is resumed).
  std::string identity() const;
  std::string toJson() const;

  static TrainConfig FromJson(std::string_view text, const std::string& source);
  static TrainConfig Load(const std::string& path);
};

// train/rider.json in the data folder (Engine::Assets).
std::string DefaultTrainConfigPath();

}  // namespace Ostrel::Train

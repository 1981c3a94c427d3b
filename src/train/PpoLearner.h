// The learning half of PPO, on libtorch: a Gaussian policy (an MLP for the mean, a
// state-independent log standard deviation per action) and a separate value MLP, trained with
// the clipped surrogate, a clipped or plain value loss and an entropy bonus, by Adam over
// minibatch epochs with gradient-norm clipping (the actor's and the critic's apart). Each
// minibatch is split across the learner's threads, whose gradients are summed in a fixed order.
// Torch stays behind this header (one source file); everything here takes and gives Eigen
// matrices of normalised observations.
//
// Seams for data-parallel training: `afterBackward` sees every minibatch's gradients (one flat
// vector, all parameters in order) before they are clipped and applied, so an all-reduce can be
// put there; the observation statistics are merged by the trainer (PpoTrainer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/agents/Mlp.h"
#include "platform/agents/Safetensors.h"
#include "train/TrainConfig.h"

namespace Ostrel::Train {

using Engine::Agents::RowMatrix;

struct UpdateStats {
  double policyLoss = 0, valueLoss = 0, entropy = 0, approxKl = 0, clipFraction = 0;
  double explainedVariance = 0;
  // The largest |ratio - 1| on the first minibatch of the first epoch: 0 (to rounding) when the
  // old log-probabilities are those of the policy that is learning, as they must be.
  double firstRatioDeviation = 0;
};

// What one update learns from; rows are transitions.
struct UpdateBatch {
  const RowMatrix* observations = nullptr;  // normalised
  const RowMatrix* actions = nullptr;       // as sampled (before the agents clip them)
  std::span<const float> advantages;
  std::span<const float> returns;
  std::span<const float> oldValues;
  // Of the actions under the policy that sampled them; empty: this learner's policy's, now.
  std::span<const float> oldLogProbs;
};

class PpoLearner {
 public:
  // Weights drawn from `seed` (orthogonal, as is usual for PPO). `threads`: the learner's own
  // threads (torch and BLAS run one each inside them).
  PpoLearner(const NetworkConfig& network, int observationSize, int actionSize, uint64_t seed, int threads);
  ~PpoLearner();
  PpoLearner(const PpoLearner&) = delete;
  PpoLearner& operator=(const PpoLearner&) = delete;

  int observationSize() const;
  int actionSize() const;

  // The policy's mean actions and the critic's values for normalised observations.
  RowMatrix meanActions(const RowMatrix& observations) const;
  std::vector<float> values(const RowMatrix& observations) const;
  // Log-densities of `actions` under the policy, for normalised observations.
  std::vector<float> logProbabilities(const RowMatrix& observations, const RowMatrix& actions) const;
  std::vector<float> logStd() const;
  // The actor as an Eigen inference policy, with the normalisation its inputs were taught with.
  Engine::Agents::MlpPolicy actor(const Engine::Agents::ObservationNormalisation& normalisation) const;

  // `config.epochs` passes of `config.minibatches` minibatches in the order `shuffle` gives.
  UpdateStats update(const UpdateBatch& batch, const PpoConfig& config, float learningRate,
                     const std::function<void(std::vector<int>&)>& shuffle);
  // What the latest update returned.
  const UpdateStats& lastUpdate() const;

  // Every parameter and the optimiser's state, as tensors ("actor.*", "critic.*", "log_std",
  // "adam.<parameter>.exp_avg", ".exp_avg_sq") and metadata ("adam.step.<parameter>"), into or
  // out of a checkpoint file.
  void save(Engine::Agents::SafetensorsFile& file) const;
  // Throws std::runtime_error naming what is missing or of the wrong shape; nothing changes then.
  // Without `optimiser` only the parameters are taken and the optimiser starts afresh.
  void load(const Engine::Agents::SafetensorsFile& file, bool optimiser = true);

  std::function<void(std::span<float> gradients)> afterBackward;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The gradient of the clipped surrogate objective -mean(min(r A, clip(r, 1-e, 1+e) A)) with
// respect to each new log-probability (r = exp(new - old)), as autograd computes it.
std::vector<float> clippedSurrogateGradient(std::span<const float> newLogProb,
                                            std::span<const float> oldLogProb,
                                            std::span<const float> advantages, float clipRange);

}  // namespace Ostrel::Train

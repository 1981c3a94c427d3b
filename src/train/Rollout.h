// One rollout of experience, built round by round from the batches a vectorised runner hands
// over, and its advantages (GAE) and returns.
//
// A transition is one decision of one agent: the observation, the action, and the reward that
// the next batch reports for that agent (with its decision row, or with its terminal entry when
// the episode ended in between). Its end is then:
//   - continued: the agent's next decision opens the next transition of the same episode;
//   - terminated: the episode failed or finished; nothing is bootstrapped;
//   - truncated: cut by the step limit (or the agent was disabled); the value of the final
//     observation is bootstrapped. So is an end the agent called a termination whose cause
//     (BehaviourBatch::terminalCauses) the rollout is told to take as a cut: from the
//     observation the end carries, that of the agent's last decision;
//   - rollout end: the episode goes on in the next rollout; the value of the next observation
//     (the first of the next rollout) is bootstrapped.
// Per round: complete(batch) with the batch just collected, then open(batch) once its actions
// are filled (or open(batch) first and the actions with setOpenedActions once decided, for a
// batch the runner takes back before the caller sees its actions); at the end, complete(batch)
// and finish(batch) with the batch that starts the next rollout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/agents/Batch.h"

namespace Ostrel::Train {

using Engine::Agents::AgentKey;
using Engine::Agents::BehaviourBatch;
using Engine::Agents::RowMatrix;

enum class TransitionEnd : uint8_t { Continued, Terminated, Truncated, RolloutEnd };

struct EpisodeRecord {
  double reward = 0;  // unscaled sum
  int length = 0;     // decisions
  bool truncated = false;
};

// Advantages by GAE(lambda) over chains of transitions: next[i] is the index of transition i's
// successor in the same episode (always after i), or -1; then endValue[i] is the value to
// bootstrap from (0 for a termination). returns = advantages + values.
void computeGae(std::span<const float> rewards, std::span<const float> values, std::span<const int> next,
                std::span<const float> endValue, float gamma, float lambda, std::span<float> advantages,
                std::span<float> returns);

class Rollout {
 public:
  Rollout(int observationSize, int actionSize) : obsSize_(observationSize), actSize_(actionSize) {}

  // Ends that agents call terminations but learning takes as cuts, by their cause.
  void cutShortBy(std::function<bool(int cause)> isCut) { isCut_ = std::move(isCut); }
  // Keeps, per transition, the agent's discounted return so far in its episode (of the rewards
  // as learning sees them), for a running scale of the returns.
  void trackReturns(float gamma) { gamma_ = gamma; }

  // Forgets the transitions (not the episodes in progress: they carry on into the next rollout).
  void clear();
  // Forgets the episodes in progress too (their worlds are gone).
  void reset();

  // Rewards and episode ends of the batch close the open transitions; `rewardScale` multiplies
  // what learning sees (episode records keep the unscaled sums).
  void complete(const BehaviourBatch& batch, float rewardScale);
  // A transition for each decision row, with the actions the batch now holds and, when given,
  // their log-probabilities under the policy that sampled them (one per row).
  void open(const BehaviourBatch& batch, std::span<const float> logProbs = {});
  // The actions (rows x actionSize) of the transitions the last open() made, for a batch opened
  // before its actions were decided, and their log-probabilities if open() had none. Once per
  // open().
  void setOpenedActions(Engine::Agents::ConstRowMatrixMap actions, std::span<const float> logProbs = {});
  // Ends the rollout: transitions still waiting for their successor bootstrap from the batch's
  // observation of that agent. Call after complete(batch), before open(batch).
  void finish(const BehaviourBatch& batch);

  int size() const { return static_cast<int>(ends_.size()); }
  int observationSize() const { return obsSize_; }
  int actionSize() const { return actSize_; }
  Engine::Agents::ConstRowMatrixMap observations() const { return {obs_.data(), size(), obsSize_}; }
  Engine::Agents::ConstRowMatrixMap actions() const { return {act_.data(), size(), actSize_}; }
  Engine::Agents::ConstRowMatrixMap bootstrapObservations() const {
    return {boot_.data(), static_cast<int>(boot_.size() / static_cast<size_t>(obsSize_)), obsSize_};
  }
  std::span<const float> rewards() const { return rewards_; }
  // Of every transition's action as sampled; empty unless every open() gave them.
  std::span<const float> logProbs() const {
    return logp_.size() == ends_.size() ? std::span<const float>(logp_) : std::span<const float>();
  }
  // With trackReturns: the discounted return so far at each rewarded transition, in the order
  // the rewards came.
  std::span<const float> returnSamples() const { return returns_; }
  std::span<const int> next() const { return next_; }
  std::span<const TransitionEnd> ends() const { return ends_; }
  std::span<const int> bootstrapRows() const { return bootRow_; }
  // Episodes that ended during this rollout.
  const std::vector<EpisodeRecord>& episodes() const { return episodes_; }

  // The value each transition bootstraps from at its end, given the values of the bootstrap
  // observations: 0 for a termination or a continued transition.
  std::vector<float> endValues(std::span<const float> bootstrapValues) const;

 private:
  struct Running {
    double reward = 0;
    int length = 0;
    double discounted = 0;  // what learning sees, discounted
  };
  // Adds a reward to transition t of the agent's running episode.
  void reward(size_t t, Running& run, float scaledReward);
  int addBootstrap(std::span<const float> observation);
  void endEpisode(const AgentKey& key, bool truncated);

  int obsSize_, actSize_;
  std::vector<float> obs_, act_, rewards_, boot_, logp_, returns_;
  std::function<bool(int)> isCut_;
  std::optional<float> gamma_;
  std::vector<int> next_, bootRow_;
  std::vector<TransitionEnd> ends_;
  int lastOpened_ = 0, lastOpenedRows_ = -1;  // the last open()'s first transition and rows; -1: none
  std::map<AgentKey, int> open_;              // transition waiting for its reward
  std::map<AgentKey, int> awaiting_;          // rewarded, waiting for its successor
  std::map<AgentKey, Running> running_;
  std::vector<EpisodeRecord> episodes_;
};

}  // namespace Ostrel::Train

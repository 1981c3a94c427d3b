/*
 * Turns the batches of a vectorised runner into flat arrays of transitions, one index per
 * decision, and computes advantages and returns over them. An agent's latest transition moves
 * through two maps: open() puts its index in open_, complete() books the reward and moves it to
 * awaiting_, and the next open() links it to its successor through next_. Terminal entries and
 * finish() take it out of the maps instead, with a reason in ends_ and, for a cut, a row of
 * bootstrap observations. Episode totals live apart in running_, so they outlast a single rollout.
 */
#include "train/Rollout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Ostrel::Train {

void computeGae(std::span<const float> rewards, std::span<const float> values, std::span<const int> next,
                std::span<const float> endValue, float gamma, float lambda, std::span<float> advantages,
                std::span<float> returns) {
  const size_t n = rewards.size();
  if (values.size() != n || next.size() != n || endValue.size() != n || advantages.size() != n ||
      returns.size() != n)
    throw std::invalid_argument("GAE inputs of different lengths");
  // Goes backwards because advantages[j] of the successor must be final before k reads it. With
  // rewards {1, 2}, values and endValue all 0, next {1, -1}, gamma 0.5 and lambda 1, k = 1 gives
  // 2, then k = 0 gives 1 + 0.5 * 2 = 2.
  for (size_t k = n; k-- > 0;) {
    const int j = next[k];
    if (j >= 0 && static_cast<size_t>(j) <= k)
      throw std::invalid_argument("a transition's successor comes before it");
    const float nextValue = j >= 0 ? values[static_cast<size_t>(j)] : endValue[k];
    const float delta = rewards[k] + gamma * nextValue - values[k];
    advantages[k] = delta + (j >= 0 ? gamma * lambda * advantages[static_cast<size_t>(j)] : 0.0f);
    returns[k] = advantages[k] + values[k];
  }
}

// Leaves open_ and running_ alone. The indices in open_ point into the arrays emptied here, so
// finish(), which empties open_, has to come first; reset() drops them itself.
void Rollout::clear() {
  lastOpenedRows_ = -1;
  obs_.clear();
  act_.clear();
  rewards_.clear();
  boot_.clear();
  logp_.clear();
  returns_.clear();
  next_.clear();
  bootRow_.clear();
  ends_.clear();
  episodes_.clear();
  awaiting_.clear();
}

void Rollout::reset() {
  clear();
  open_.clear();
  running_.clear();
}

int Rollout::addBootstrap(std::span<const float> observation) {
  // The row is counted before the insert: with 6 floats held and an observation size of 3, the new
  // row is 2.
  const int row = static_cast<int>(boot_.size() / static_cast<size_t>(obsSize_));
  boot_.insert(boot_.end(), observation.begin(), observation.end());
  return row;
}

void Rollout::endEpisode(const AgentKey& key, bool truncated) {
  auto it = running_.find(key);
  if (it == running_.end()) return;
  // An entry without decisions exists when a reward or an end arrived before the agent's first
  // open(); it is dropped without a record.
  if (it->second.length > 0) episodes_.push_back({it->second.reward, it->second.length, truncated});
  running_.erase(it);
}

void Rollout::reward(size_t t, Running& run, float scaledReward) {
  rewards_[t] += scaledReward;
  if (!gamma_) return;
  // Recursive form of the discounted sum: with gamma 0.5, scaled rewards 1 then 2 give 1, then
  // 2.5.
  run.discounted = run.discounted * *gamma_ + scaledReward;
  returns_.push_back(static_cast<float>(run.discounted));
}

void Rollout::complete(const BehaviourBatch& b, float rewardScale) {
  if (b.observationSize != obsSize_ || b.actionSize != actSize_)
    throw std::invalid_argument("batch of behaviour '" + b.behaviour +
                                "' does not match the rollout's sizes");
  // Ends are handled before decision rows because an agent may appear in both. Its old transition
  // and episode are then closed first, and the reward in its decision row counts towards a new
  // episode.
  for (int i = 0; i < b.terminalSize(); ++i) {
    const AgentKey key = b.terminalAgents[static_cast<size_t>(i)];
    const float r = b.terminalRewards[static_cast<size_t>(i)];
    Running& run = running_[key];
    run.reward += r;
    const bool cut = b.isTruncated(i) || (isCut_ && isCut_(b.terminalCause(i)));
    if (auto it = open_.find(key); it != open_.end()) {
      const auto t = static_cast<size_t>(it->second);
      reward(t, run, r * rewardScale);
      if (cut) {
        ends_[t] = TransitionEnd::Truncated;
        bootRow_[t] = addBootstrap(b.terminalObservationRow(i));
      } else {
        ends_[t] = TransitionEnd::Terminated;
      }
      open_.erase(it);
    }
    endEpisode(key, cut);
  }
  for (int i = 0; i < b.size(); ++i) {
    const AgentKey key = b.agents[static_cast<size_t>(i)];
    const float r = b.rewards[static_cast<size_t>(i)];
    Running& run = running_[key];
    run.reward += r;
    // Without an open transition the reward enters only the episode's total, as there is no
    // decision to credit it to.
    if (auto it = open_.find(key); it != open_.end()) {
      reward(static_cast<size_t>(it->second), run, r * rewardScale);
      awaiting_[key] = it->second;
      open_.erase(it);
    }
  }
}

void Rollout::open(const BehaviourBatch& b, std::span<const float> logProbs) {
  if (!logProbs.empty() && logProbs.size() != static_cast<size_t>(b.size()))
    throw std::invalid_argument("log-probabilities for " + std::to_string(logProbs.size()) + " of " +
                                std::to_string(b.size()) + " decisions");
  // When no log-probabilities are given, logp_ stays shorter than ends_, and logProbs() returns an
  // empty span until setOpenedActions() supplies them.
  logp_.insert(logp_.end(), logProbs.begin(), logProbs.end());
  lastOpened_ = size();
  lastOpenedRows_ = b.size();
  for (int i = 0; i < b.size(); ++i) {
    const AgentKey key = b.agents[static_cast<size_t>(i)];
    // size() is the length of ends_, so the index has to be taken before the push_back calls
    // below.
    const int t = size();
    auto obs = b.observationRow(i);
    auto act = b.actionRow(i);
    obs_.insert(obs_.end(), obs.begin(), obs.end());
    act_.insert(act_.end(), act.begin(), act.end());
    rewards_.push_back(0);
    next_.push_back(-1);
    bootRow_.push_back(-1);
    ends_.push_back(TransitionEnd::Continued);
    // The agent's previous transition was rewarded and its episode goes on, so it gets this one as
    // successor and keeps its Continued mark.
    if (auto it = awaiting_.find(key); it != awaiting_.end()) {
      next_[static_cast<size_t>(it->second)] = t;
      awaiting_.erase(it);
    }
    open_[key] = t;
    ++running_[key].length;
  }
}

void Rollout::setOpenedActions(Engine::Agents::ConstRowMatrixMap actions, std::span<const float> logProbs) {
  if (lastOpenedRows_ < 0)
    throw std::logic_error("actions for a rollout with nothing opened since they were last set");
  if (actions.rows() != lastOpenedRows_ || actions.cols() != actSize_ ||
      (!logProbs.empty() && logProbs.size() != static_cast<size_t>(lastOpenedRows_)))
    throw std::invalid_argument("actions " + std::to_string(actions.rows()) + " x " +
                                std::to_string(actions.cols()) + " and " + std::to_string(logProbs.size()) +
                                " log-probabilities for " + std::to_string(lastOpenedRows_) +
                                " opened decisions of " + std::to_string(actSize_) + " actions");
  // Overwrites in place what open() copied from the batch. With lastOpened_ 10 and two actions per
  // decision, writing starts at float 20.
  std::copy(actions.data(), actions.data() + actions.size(),
            act_.begin() + static_cast<std::ptrdiff_t>(lastOpened_) * actSize_);
  logp_.insert(logp_.end(), logProbs.begin(), logProbs.end());
  // Makes a second call throw until open() runs again, which also keeps the log-probabilities from
  // being appended twice.
  lastOpenedRows_ = -1;
}

void Rollout::finish(const BehaviourBatch& b) {
  for (int i = 0; i < b.size(); ++i) {
    auto it = awaiting_.find(b.agents[static_cast<size_t>(i)]);
    if (it == awaiting_.end()) continue;
    const auto t = static_cast<size_t>(it->second);
    ends_[t] = TransitionEnd::RolloutEnd;
    bootRow_[t] = addBootstrap(b.observationRow(i));
    awaiting_.erase(it);
  }
  // Transitions whose agent did not decide in the closing batch (its observation failed):
  // cut, bootstrapping from their own observation, the best estimate there is.
  auto ownObservation = [&](int t) {
    // The span points into obs_ while addBootstrap() grows boot_, so the insertion cannot
    // invalidate it.
    return std::span<const float>(obs_.data() + static_cast<size_t>(t) * static_cast<size_t>(obsSize_),
                                  static_cast<size_t>(obsSize_));
  };
  for (const auto* waiting : {&awaiting_, &open_})
    for (const auto& [key, t] : *waiting) {
      ends_[static_cast<size_t>(t)] = TransitionEnd::Truncated;
      bootRow_[static_cast<size_t>(t)] = addBootstrap(ownObservation(t));
    }
  awaiting_.clear();
  open_.clear();
}

std::vector<float> Rollout::endValues(std::span<const float> bootstrapValues) const {
  std::vector<float> v(ends_.size(), 0.0f);
  // A bootRow_ of -1 leaves the value at 0; otherwise it selects the entry of bootstrapValues,
  // which must follow the row order of bootstrapObservations().
  for (size_t t = 0; t < ends_.size(); ++t)
    if (bootRow_[t] >= 0) v[t] = bootstrapValues[static_cast<size_t>(bootRow_[t])];
  return v;
}

}  // namespace Ostrel::Train

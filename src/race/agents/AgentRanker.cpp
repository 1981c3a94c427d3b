/*
 * Orders a field of riders by progress and restarts the whole field when the schedule calls for
 * it. Each pre-step event goes through ScheduleAt, which picks what OnAgentPreStep does with that
 * step. UpdateRanks writes Compare and Rank into the riders, sorts agents_ and sets last_ and
 * first_, which Spread and the riders' own resets read later. ResetAll calls back into the riders.
 */
#include "race/agents/AgentRanker.h"

#include <algorithm>

#include "platform/agents/Academy.h"
#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "race/agents/MotorcycleAgent.h"

namespace Ostrel {

using Engine::Mathf::deltaAngle;

const AgentRanker::agentComparer AgentRanker::comparer{};

bool AgentRanker::agentComparer::operator()(const MotorcycleAgent* a, const MotorcycleAgent* b) const {
  return a->Compare < b->Compare;
}

void AgentRanker::AddAgent(MotorcycleAgent* agent) {
  // Stays true when the list empties again, so a later rider does not subscribe a second handler.
  if (!hasAgents_) {
    hasAgents_ = true;
    subscription_ = Engine::Agents::Academy::Instance(world()).AgentPreStep.subscribe(
        [this](int n) { OnAgentPreStep(n); });
  }
  agents_.push_back(&Engine::require(agent, "AgentRanker.AddAgent rider"));
}

void AgentRanker::RemoveAgent(MotorcycleAgent* agent) {
  const auto gone = std::remove(agents_.begin(), agents_.end(), agent);
  if (gone == agents_.end()) return;
  agents_.erase(gone, agents_.end());
  // Cleared first: UpdateRanks returns early on an empty list and would leave both pointing at the
  // removed rider.
  first_ = last_ = nullptr;
  UpdateRanks(false);
}

// Earlier tests win. With the default intervals, step 60 is due for both a spread check and a
// ranking; it only checks the spread, and the next ranking comes at step 70.
AgentRanker::StepAction AgentRanker::ScheduleAt(int n) const {
  if (n <= 0) return StepAction::None;
  if (forceResetInterval > 0 && n % forceResetInterval == 0) return StepAction::ForcedReset;
  if (checkSpacingInterval > 0 && n % checkSpacingInterval == 0) return StepAction::SpreadCheck;
  // An interval of 0 never ranks (n % 0 is undefined); a negative one acts like its magnitude.
  if (updateRankInterval != 0 && n % updateRankInterval == 0) return StepAction::Rank;
  return StepAction::None;
}

float AgentRanker::Spread() const {
  if (!last_ || !first_) return 0.0f;
  return deltaAngle(last_->Degrees(), first_->Degrees());
}

void AgentRanker::OnAgentPreStep(int n) {
  switch (ScheduleAt(n)) {
    case StepAction::ForcedReset:
      ResetAll();
      break;
    case StepAction::SpreadCheck:
      if (Spread() > maxSpacingDegrees) ResetAll();
      break;
    case StepAction::Rank:
      UpdateRanks(true);
      break;
    case StepAction::None:
      break;
  }
}

void AgentRanker::UpdateRanks(bool penalize) {
  if (agents_.empty()) return;
  const size_t k = agents_.size();
  // Furthest behind in progress; ties keep the earlier rider.
  MotorcycleAgent* last = agents_[0];
  // A negative angle means the candidate is behind: with last at 10 degrees, a rider at 350 gives
  // -20 and takes its place.
  for (size_t i = 1; i < k; ++i)
    if (deltaAngle(last->Degrees(), agents_[i]->Degrees()) < 0) last = agents_[i];
  last_ = last;
  const Engine::Vector3 p = last->transform().position();
  for (MotorcycleAgent* a : agents_) a->Compare = (a->transform().position() - p).sqrMagnitude();
  // Stable, so equal keys keep their order and a ranking is repeatable.
  std::stable_sort(agents_.begin(), agents_.end(), comparer);
  first_ = agents_.back();
  for (size_t i = 0; i < k; ++i) {
    MotorcycleAgent* a = agents_[i];
    const int rank = static_cast<int>(i);
    // Rank 0 is the rear, and Rank still holds the previous ranking here: falling from 3 to 1
    // costs one penalty, not two.
    if (penalize && a->Rank > rank) a->AddReward(-loseRankPenalty);
    a->Rank = rank;
  }
}

void AgentRanker::ResetAll() {
  Road* road = world().findObjectOfType<Road>();
  Engine::require(road, "Road in the scene").OnReset();
  ++fieldResets_;
  // Each rider's next episode begin re-ranks and re-sorts the list, hence the copy.
  const std::vector<MotorcycleAgent*> field = agents_;
  resetting_ = true;
  try {
    for (MotorcycleAgent* a : field) a->ResetAgent(true);
  } catch (...) {
    // Left set, it would make later manual resets count as field resets.
    resetting_ = false;
    throw;
  }
  resetting_ = false;
}

void AgentRanker::OnDestroy() {
  // The riders outlive neither the list nor their pointer to us.
  for (MotorcycleAgent* a : agents_) a->rankerGone(*this);
  agents_.clear();
  first_ = last_ = nullptr;
  if (subscription_ != 0 && Engine::Agents::Academy::IsInitialized(world()))
    Engine::Agents::Academy::Instance(world()).AgentPreStep.unsubscribe(subscription_);
  subscription_ = 0;
}

}  // namespace Ostrel

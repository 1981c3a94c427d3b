// The race referee of one scene. Competing riders join it at their first episode begin. At
// every agent-framework step it either re-ranks the field (the rider furthest behind in
// progress around the road comes last, the others follow by straight-line distance from it)
// and penalises riders that lost rank, or, when the field has spread over too wide an arc of
// the road (or at a forced interval), resets the whole field to new start frames.
#pragma once

#include <vector>

#include "platform/agents/Event.h"
#include "platform/core/Component.h"

namespace Ostrel {

class MotorcycleAgent;

class AgentRanker : public Engine::Component {
 public:
  // Sort order of a ranking: ascending Compare.
  struct agentComparer {
    bool operator()(const MotorcycleAgent* a, const MotorcycleAgent* b) const;
  };
  static const agentComparer comparer;

  // What the pre-step handler does at a step.
  enum class StepAction { None, ForcedReset, SpreadCheck, Rank };

  // --- scene settings ---
  float loseRankPenalty = 1.0f;
  int updateRankInterval = 10;    // steps between rankings with penalties
  int forceResetInterval = -1;    // steps between forced field resets; <= 0: never
  int checkSpacingInterval = 60;  // steps between spread checks; <= 0: never
  float maxSpacingDegrees = 30.0f;

  // Joins a rider; the first one subscribes the ranker to the framework's pre-step event.
  void AddAgent(MotorcycleAgent* agent);
  // Drops a rider that is going away (destroyed) and re-ranks the rest without penalties, so
  // no ranking, Last or First reads it afterwards. A rider that only stops stays in the list.
  void RemoveAgent(MotorcycleAgent* agent);
  // Ranks the field; with `penalize`, riders whose rank dropped lose loseRankPenalty.
  void UpdateRanks(bool penalize);

  // After the latest ranking: the rider furthest behind, and the one farthest from it.
  MotorcycleAgent* Last() const { return last_; }
  MotorcycleAgent* First() const { return first_; }
  // The riders that joined, in rank order after every ranking.
  const std::vector<MotorcycleAgent*>& agents() const { return agents_; }
  // Degrees of road from Last to First, in (-180, 180].
  float Spread() const;
  // True while ResetAll runs (the riders' resets are then field resets).
  bool isResettingField() const { return resetting_; }
  // Field resets done so far.
  int fieldResets() const { return fieldResets_; }

  // Puts the whole field back at the start as a spread reset does (a watcher's restart).
  void RestartField() { ResetAll(); }

  // The schedule of the pre-step handler at step n (at most one action per step).
  StepAction ScheduleAt(int n) const;

  void OnDestroy() override;

 private:
  friend struct AgentRankerTestAccess;
  void OnAgentPreStep(int n);
  void ResetAll();

  MotorcycleAgent* first_ = nullptr;
  MotorcycleAgent* last_ = nullptr;
  std::vector<MotorcycleAgent*> agents_;
  bool hasAgents_ = false;  // the list exists (and the handler is subscribed)
  Engine::Agents::Event<int>::Subscription subscription_ = 0;
  bool resetting_ = false;
  int fieldResets_ = 0;
};

}  // namespace Ostrel

// The agent base component of the learning-agent framework. A game's agent (the race's riders,
// namespace Ostrel) derives from it and overrides the hooks it needs; the academy of its world
// (Academy.h) calls them inside the fixed step. The names are those of the agent framework the
// game was written against: Initialize, OnEpisodeBegin, CollectObservations, OnActionReceived,
// Heuristic; AddReward, SetReward, EndEpisode, EpisodeInterrupted, StepCount, MaxStep.
//
// Lifecycle of one agent:
//   first OnEnable:  Initialize() once, then the agent registers with its world's academy;
//   the next academy step begins its first episode (OnEpisodeBegin) before the pre-step event;
//   per step:        StepCount() += 1; if a decision is due, CollectObservations(sensor), then a
//                    policy call for the whole behaviour, then OnActionReceived(clipped actions);
//                    on steps between decisions the last action is repeated when so set;
//                    at MaxStep() steps the episode is interrupted (a truncation) after the action;
//   EndEpisode():    the episode ends (a termination) and the next one begins before it returns;
//                    a trainer gets the agent's endCause() with the end, and the observation of
//                    its last decision (taken before whatever the agent did since);
//                    at a truncation only OnEpisodeBegin runs, except that an agent in training
//                    observes once more first, for the trainer to bootstrap from;
//   OnDisable:       the agent unregisters; its episode is dropped (reported as a truncation);
//                    enabling it again begins a new episode at the next step (no second Initialize).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace Engine::Agents {

class Academy;

enum class BehaviourType {
  Default,  // training when a trainer is attached, else inference when a policy is loaded, else heuristic
  HeuristicOnly,  // always the Heuristic hook
  InferenceOnly,  // always the behaviour's loaded policy (zero actions, and an error, without one)
};

// What actually decides for an agent in a step (its behaviour type resolved).
enum class PolicyKind { Heuristic, Inference, Training };
const char* policyKindName(PolicyKind k);

// Per-agent scene data. Sizes are read when the agent registers; every agent of one behaviour
// name must agree on them. The decision settings are read at every step.
struct BehaviourSettings {
  std::string behaviourName = "Agent";
  int observationSize = 0;    // floats written by CollectObservations
  int continuousActions = 0;  // floats handed to OnActionReceived, each in [-1, 1]
  BehaviourType behaviourType = BehaviourType::Default;
  // A decision is taken at academy steps n with n % decisionPeriod == decisionOffset; 0 means
  // only when the agent calls RequestDecision().
  int decisionPeriod = 1;
  int decisionOffset = 0;
  // On steps without a decision, OnActionReceived gets the last action again.
  bool takeActionsBetweenDecisions = true;
  // Steps per episode before it is interrupted; 0 = no limit.
  int maxStep = 0;
};

// The observation sink: takes one float or one 3-vector at a time and keeps them in order.
// Writes past the behaviour's observation size are counted (and reported) but not stored.
class VectorSensor {
 public:
  explicit VectorSensor(std::span<float> out) : out_(out) {}
  void AddObservation(float value) {
    if (count_ < out_.size()) out_[count_] = value;
    ++count_;
  }
  void AddObservation(const Vector3& v) {
    AddObservation(v.x);
    AddObservation(v.y);
    AddObservation(v.z);
  }
  // Values written so far.
  int count() const { return static_cast<int>(count_); }
  int size() const { return static_cast<int>(out_.size()); }

 private:
  std::span<float> out_;
  size_t count_ = 0;
};

class Agent : public Component {
 public:
  Agent() = default;
  ~Agent() override;

  BehaviourSettings behaviour;

  // --- hooks for derived agents ---
  // Once, when the agent is first enabled, before its first episode.
  virtual void Initialize() {}
  // At the start of every episode, including right after every episode end.
  virtual void OnEpisodeBegin() {}
  // When a decision is due: write exactly behaviour.observationSize values, in order.
  virtual void CollectObservations(VectorSensor& sensor) { (void)sensor; }
  // With the continuous actions, each clipped to [-1, 1] (a non-finite value reads as 0).
  virtual void OnActionReceived(std::span<const float> actions) { (void)actions; }
  // Manual control: fill the action array (it comes zeroed) when the agent decides by heuristic.
  virtual void Heuristic(std::span<float> actionsOut) { (void)actionsOut; }
  // Why the episode that is ending ended, as a code of the game's own (-1: not said). Asked
  // when the episode of an agent in training ends, and handed to the trainer with the end; a
  // trainer may learn from some ends the agent calls terminations as cut short instead.
  virtual int endCause() const { return -1; }

  // --- rewards ---
  // Rewards accumulate until the next decision (or the episode's end), which reports them.
  void AddReward(float increment);
  void SetReward(float reward);
  float GetCumulativeReward() const { return cumulativeReward_; }

  // --- episodes ---
  // Ends the episode as a termination; the next episode begins before the call returns.
  void EndEpisode();
  // Ends the episode as a truncation (it did not fail; it ran out of time).
  void EpisodeInterrupted();
  // Academy steps taken in the current episode.
  int StepCount() const { return stepCount_; }
  int CompletedEpisodes() const { return completedEpisodes_; }
  int MaxStep() const { return behaviour.maxStep; }
  void setMaxStep(int steps) { behaviour.maxStep = steps; }

  // --- decisions ---
  // A decision (and action) at the next academy step, whatever the decision period.
  void RequestDecision();
  // The last action again at the next academy step.
  void RequestAction();
  // The raw (unclipped) actions of the last decision; zeros at the start of each episode.
  std::span<const float> GetStoredActions() const { return storedActions_; }
  // The observations of the last decision.
  std::span<const float> GetObservations() const { return lastObservations_; }

  // --- framework state ---
  bool isRegistered() const { return academy_ != nullptr; }
  bool isInitialized() const { return initialized_; }
  Academy* academy() const { return academy_; }
  // Unique within the world's academy once registered; -1 before.
  int agentId() const { return id_; }

  // Registration with the academy; derived agents use Initialize instead.
  void OnEnable() final;
  void OnDisable() final;

 protected:
  // Copies the settings only (a template copy starts a fresh agent).
  Agent(const Agent& o) : Component(o), behaviour(o.behaviour) {}

 private:
  friend class Academy;
  void endEpisode(bool interrupted);

  Academy* academy_ = nullptr;
  int id_ = -1;
  int behaviourIndex_ = -1;
  bool initialized_ = false;
  bool episodeBegun_ = false;
  bool inCollect_ = false;
  bool inBegin_ = false;
  bool requestDecision_ = false;
  bool requestAction_ = false;
  int stepCount_ = 0;
  int completedEpisodes_ = 0;
  long episode_ = 0;
  float reward_ = 0;
  float cumulativeReward_ = 0;
  // The decision in flight during a step.
  PolicyKind pendingKind_ = PolicyKind::Heuristic;
  int pendingRow_ = -1;
  long pendingEpisode_ = -1;
  std::vector<float> storedActions_;
  std::vector<float> clippedActions_;
  std::vector<float> lastObservations_;
  std::vector<float> scratch_;  // observations being collected
};

}  // namespace Engine::Agents

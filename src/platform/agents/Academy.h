// The academy: one per world (a WorldSystem reached by Academy::Instance(world), i.e.
// world.system<Academy>()), the central stepper of the learning-agent framework.
//
// It steps inside the world's fixed step, after the FixedUpdate hooks and before physics
// (fixedOrder 100; physics uses 1000). One academy step, in order:
//   1. the first episode of every newly registered agent begins (OnEpisodeBegin);
//   2. the pre-step event AgentPreStep(n) with the step count n (0 at the very first step);
//   3. the step count grows by one, and so does every agent's StepCount(); the agents whose
//      decision is due (decision period, or RequestDecision) are marked;
//   4. observe: each of them, in registration order, runs CollectObservations;
//   5. decide: one call for all training agents (the trainer), then per behaviour one batched
//      call of its policy (an MLP, or any other Policy such as a baseline controller) over all
//      its inference agents, and the Heuristic hook of its heuristic agents;
//   6. act, per agent in registration order: OnActionReceived with the new action (or the last
//      one repeated, on steps between decisions when so set), then the step-limit check.
// Everything runs in registration order on the world's thread, so a world steps
// deterministically. Names used by game code follow the agent framework the game was written
// against (Instance, IsInitialized, AgentPreStep, StepCount, EnvironmentStep, Dispose); the
// tooling API (policies, trainers, statistics) uses the engine's camelCase.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/agents/Agent.h"
#include "platform/agents/Batch.h"
#include "platform/agents/Event.h"
#include "platform/agents/Mlp.h"
#include "platform/agents/Policy.h"
#include "platform/core/World.h"

namespace Engine::Agents {

struct BehaviourStats {
  long decisions = 0;    // agent decisions taken
  long policyCalls = 0;  // batched calls (inference or trainer) that took them
  long episodes = 0;     // completed episodes: terminated + truncated
  long terminated = 0;   // ended by EndEpisode
  long truncated = 0;    // interrupted: step limit or EpisodeInterrupted
  long dropped = 0;      // cut short by disabling the agent (not completed)
  double rewardSum = 0;  // cumulative rewards of completed episodes
  long stepSum = 0;      // their lengths in steps
  double meanReward() const { return episodes ? rewardSum / static_cast<double>(episodes) : 0.0; }
  double meanLength() const {
    return episodes ? static_cast<double>(stepSum) / static_cast<double>(episodes) : 0.0;
  }
};

struct BehaviourInfo {
  std::string name;
  int observationSize = 0;
  int actionSize = 0;
  int agents = 0;  // registered now
  std::shared_ptr<const Policy> policy;
  BehaviourStats stats;
};

class Academy final : public WorldSystem {
 public:
  explicit Academy(World& world);
  ~Academy() override;
  Academy(const Academy&) = delete;
  Academy& operator=(const Academy&) = delete;

  // --- what game code uses ---
  // The world's academy, made on first use (a disposed one starts afresh).
  static Academy& Instance(World& world);
  // True while the world has an academy that has not been torn down: a subscriber checks it
  // in its own teardown before it unsubscribes.
  static bool IsInitialized(const World& world);
  bool isInitialized() const { return !disposed_; }

  // Raised once per academy step with the step count, before any agent observes or acts. A
  // handler that throws is logged as a configuration error; the other handlers still run.
  Event<int> AgentPreStep;
  // Academy steps taken so far.
  int StepCount() const { return stepCount_; }
  // One academy step; the world's fixed step calls it while automatic stepping is on.
  void EnvironmentStep();
  bool automaticStepping() const { return automaticStepping_; }
  void setAutomaticStepping(bool on) { automaticStepping_ = on; }
  // Teardown: unregisters every agent, drops every pre-step subscription and stops stepping;
  // IsInitialized() is false afterwards. The world's destructor lets its objects go first, so
  // their teardown still finds the academy initialised.
  void Dispose();

  // --- policies and trainers ---
  // The policy of a behaviour (null removes it): an MLP or any other Policy. Throws ConfigError
  // when its sizes do not match the behaviour's registered agents; nothing changes then.
  void setPolicy(const std::string& behaviour, std::shared_ptr<const Policy> policy);
  // Reads a policy file for a behaviour, checked against the behaviour's sizes when agents of it
  // have registered. Throws PolicyFileError naming the file and the problem; on any error the
  // previous policy stays.
  std::shared_ptr<const MlpPolicy> loadPolicy(const std::string& behaviour, const std::string& path);
  std::shared_ptr<const Policy> policy(const std::string& behaviour) const;
  // Attaches (or, with null, detaches) the trainer that decides for every agent of default type.
  // Not owned; it must outlive its attachment.
  void setTrainer(Trainer* trainer);
  Trainer* trainer() const { return trainer_; }

  // --- inspection ---
  PolicyKind resolvedKind(const Agent& agent) const;
  // Registered agents in registration order.
  const std::vector<Agent*>& agents() const { return agents_; }
  std::vector<BehaviourInfo> behaviours() const;
  const BehaviourStats* stats(const std::string& behaviour) const;
  // A few readable lines: steps, agents, and per behaviour what decides, decisions, episodes,
  // mean episode reward and length.
  std::string summary() const;
  World& world() const { return world_; }

  // --- WorldSystem ---
  int fixedOrder() const override { return 100; }
  void fixedStep() override;

 private:
  friend class Agent;
  struct Behaviour;

  void registerAgent(Agent& agent);
  void unregisterAgent(Agent& agent);
  void forget(Agent& agent);
  void endEpisode(Agent& agent, bool interrupted);
  void beginEpisode(Agent& agent);
  void resetEpisodeState(Agent& agent);
  void revive();

  Behaviour& behaviourOf(const Agent& agent) const;
  Behaviour* findBehaviour(const std::string& name) const;
  Behaviour& obtainBehaviour(const std::string& name, int observationSize, int actionSize,
                             const std::string& by);
  BehaviourBatch& batchFor(Behaviour& b, PolicyKind kind);
  BehaviourBatch& trainingBatch(Behaviour& b);
  PolicyKind resolve(const Agent& agent, const Behaviour& b) const;

  void prepare(Agent& agent, int step);
  void observe(Agent& agent);
  // Runs CollectObservations into `out`; false (and logged) on a throw or a wrong count.
  bool collect(Agent& agent, std::span<float> out, const char* context);
  void decide();
  void act(Agent& agent);
  template <class F>
  bool hook(Agent& agent, const char* name, F&& f);

  World& world_;
  bool disposed_ = false;
  bool automaticStepping_ = true;
  bool stepping_ = false;
  int stepCount_ = 0;
  int nextId_ = 0;
  std::vector<Agent*> agents_;                          // registration order
  std::vector<Agent*> byId_;                            // id -> agent while registered
  std::vector<Agent*> stepAgents_;                      // the agents of the step in progress
  std::vector<std::unique_ptr<Behaviour>> behaviours_;  // first-registration order
  Trainer* trainer_ = nullptr;
  StepBatch training_;  // the trainer's batch, one entry per training behaviour
  PolicyWorkspace workspace_;
};

}  // namespace Engine::Agents

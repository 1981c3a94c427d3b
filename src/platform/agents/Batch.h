// What crosses the line between the agents of a world and whoever decides for them: the
// observations of every agent that needs a decision in a step, the rewards they collected since
// their previous decision, the episodes that ended (terminations and truncations kept apart),
// and the actions that come back. One `BehaviourBatch` per behaviour, one `StepBatch` per
// academy step (or, in the vectorised runner, per round over all worlds).
#pragma once

#include <Eigen/Core>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Agents {

// Row-major float matrix: one row per agent.
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowMatrixMap = Eigen::Map<RowMatrix>;
using ConstRowMatrixMap = Eigen::Map<const RowMatrix>;

// Names one agent across worlds: the world's index in a vectorised runner (0 for a lone
// world) and the agent's id in its academy (dense, in first-registration order, never reused).
struct AgentKey {
  int world = 0;
  int agent = -1;
  auto operator<=>(const AgentKey&) const = default;
};

struct BehaviourBatch {
  std::string behaviour;
  int observationSize = 0;
  int actionSize = 0;

  // --- decision steps: agents that need an action now, in registration order ---
  std::vector<AgentKey> agents;
  // Reward each agent collected since its previous decision (or since its episode began).
  std::vector<float> rewards;
  std::vector<float> observationData;  // agents.size() x observationSize, row-major
  std::vector<float> actionData;       // agents.size() x actionSize, row-major; the decider fills it

  // --- terminal steps: episodes that ended since the previous call, in the order they ended ---
  // An agent can appear here and among the decision steps of the same batch: the terminal
  // entry closes its old episode, the decision step is the first of its new one.
  std::vector<AgentKey> terminalAgents;
  std::vector<float> terminalRewards;  // reward since the last decision of that episode
  std::vector<uint8_t> truncated;      // 1: interrupted (step limit, agent disabled); 0: terminated
  // terminalAgents.size() x observationSize: for a truncation at the step limit (or by
  // EpisodeInterrupted) the final observation, collected as the episode ends, to bootstrap
  // from; for a termination, or an agent disabled mid-episode, its last decision's.
  std::vector<float> terminalObservationData;
  // The agent's own code for why the episode ended (Agent::endCause), -1 when it says none.
  std::vector<int> terminalCauses;

  int size() const { return static_cast<int>(agents.size()); }
  int terminalSize() const { return static_cast<int>(terminalAgents.size()); }
  bool empty() const { return agents.empty() && terminalAgents.empty(); }
  bool isTruncated(int i) const { return truncated[static_cast<size_t>(i)] != 0; }
  bool isTerminated(int i) const { return truncated[static_cast<size_t>(i)] == 0; }

  ConstRowMatrixMap observations() const { return {observationData.data(), size(), observationSize}; }
  RowMatrixMap actions() { return {actionData.data(), size(), actionSize}; }
  ConstRowMatrixMap actions() const { return {actionData.data(), size(), actionSize}; }
  ConstRowMatrixMap terminalObservations() const {
    return {terminalObservationData.data(), terminalSize(), observationSize};
  }
  std::span<float> observationRow(int i) {
    return {observationData.data() + static_cast<size_t>(i) * observationSize,
            static_cast<size_t>(observationSize)};
  }
  std::span<const float> observationRow(int i) const {
    return {observationData.data() + static_cast<size_t>(i) * observationSize,
            static_cast<size_t>(observationSize)};
  }
  std::span<float> actionRow(int i) {
    return {actionData.data() + static_cast<size_t>(i) * actionSize, static_cast<size_t>(actionSize)};
  }
  std::span<const float> actionRow(int i) const {
    return {actionData.data() + static_cast<size_t>(i) * actionSize, static_cast<size_t>(actionSize)};
  }
  int terminalCause(int i) const { return terminalCauses[static_cast<size_t>(i)]; }
  std::span<const float> terminalObservationRow(int i) const {
    return {terminalObservationData.data() + static_cast<size_t>(i) * observationSize,
            static_cast<size_t>(observationSize)};
  }

  // Appends a decision step with zeroed observation and action rows; returns its row.
  int addDecision(AgentKey key, float reward);
  // Drops the most recent decision step (its observation failed).
  void popDecision();
  void addTerminal(AgentKey key, float reward, bool isTruncated, std::span<const float> observation,
                   int cause = -1);
  // Capacity is kept, so a batch reused every step does not allocate once warmed up.
  void clearDecisions();
  void clearTerminals();
  void clear() {
    clearDecisions();
    clearTerminals();
  }
};

struct StepBatch {
  std::vector<BehaviourBatch> behaviours;

  BehaviourBatch* find(std::string_view behaviour);
  const BehaviourBatch* find(std::string_view behaviour) const;
  // The batch of that behaviour, made (empty) when missing.
  BehaviourBatch& obtain(std::string_view behaviour, int observationSize, int actionSize);
  int decisionCount() const;
  int terminalCount() const;
  void clear() {
    for (auto& b : behaviours) b.clear();
  }
};

// Whoever decides for the behaviours of an academy that are in training mode: the PPO trainer
// of a later issue, the vectorised runner's per-world stand-in, or a test double. Called at
// most once per academy step, when at least one training agent needs a decision; the batch
// holds every training behaviour of the academy (some may have no rows). The action rows come
// zeroed; the decider overwrites them with raw (unclipped) actions. Agents see them clipped to
// [-1, 1]; the raw values stay in the agent's stored actions.
class Trainer {
 public:
  virtual ~Trainer() = default;
  virtual void decide(StepBatch& batch) = 0;
};

}  // namespace Engine::Agents

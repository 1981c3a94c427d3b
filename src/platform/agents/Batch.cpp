/*
 * Stores one step's decisions and episode ends per behaviour as parallel arrays, with observations
 * and actions packed row after row in flat float arrays. Decisions and terminals grow and clear
 * independently, and a step batch finds or creates the entry for a behaviour by name.
 */
#include "platform/agents/Batch.h"

namespace Engine::Agents {

// Returns the new row's index, its observations and actions zeroed; with observationSize 3, row 1
// covers floats 3 to 5.
int BehaviourBatch::addDecision(AgentKey key, float reward) {
  agents.push_back(key);
  rewards.push_back(reward);
  observationData.resize(observationData.size() + static_cast<size_t>(observationSize), 0.0f);
  actionData.resize(actionData.size() + static_cast<size_t>(actionSize), 0.0f);
  return size() - 1;
}

// Undoes only the newest row, so indices of earlier rows stay valid; does nothing when empty.
void BehaviourBatch::popDecision() {
  if (agents.empty()) return;
  agents.pop_back();
  rewards.pop_back();
  observationData.resize(observationData.size() - static_cast<size_t>(observationSize));
  actionData.resize(actionData.size() - static_cast<size_t>(actionSize));
}

void BehaviourBatch::addTerminal(AgentKey key, float reward, bool isTruncated,
                                 std::span<const float> observation, int cause) {
  terminalAgents.push_back(key);
  terminalCauses.push_back(cause);
  terminalRewards.push_back(reward);
  truncated.push_back(isTruncated ? 1 : 0);
  const size_t n = static_cast<size_t>(observationSize);
  const size_t at = terminalObservationData.size();
  terminalObservationData.resize(at + n, 0.0f);
  // A short observation leaves the row's tail at zero and a long one is cut, so rows stay aligned:
  // with n = 4 and 3 values given, the fourth float stays 0.
  for (size_t i = 0; i < n && i < observation.size(); ++i) terminalObservationData[at + i] = observation[i];
}

// Keeps the behaviour name, the sizes and the terminals.
void BehaviourBatch::clearDecisions() {
  agents.clear();
  rewards.clear();
  observationData.clear();
  actionData.clear();
}

void BehaviourBatch::clearTerminals() {
  terminalAgents.clear();
  terminalRewards.clear();
  truncated.clear();
  terminalObservationData.clear();
  terminalCauses.clear();
}

BehaviourBatch* StepBatch::find(std::string_view behaviour) {
  for (auto& b : behaviours)
    if (b.behaviour == behaviour) return &b;
  return nullptr;
}

const BehaviourBatch* StepBatch::find(std::string_view behaviour) const {
  for (const auto& b : behaviours)
    if (b.behaviour == behaviour) return &b;
  return nullptr;
}

// The sizes apply only to a new entry; an existing one is returned unchanged, without comparing
// them.
BehaviourBatch& StepBatch::obtain(std::string_view behaviour, int observationSize, int actionSize) {
  if (BehaviourBatch* b = find(behaviour)) return *b;
  BehaviourBatch& b = behaviours.emplace_back();
  b.behaviour = std::string(behaviour);
  b.observationSize = observationSize;
  b.actionSize = actionSize;
  return b;
}

int StepBatch::decisionCount() const {
  int n = 0;
  for (const auto& b : behaviours) n += b.size();
  return n;
}

int StepBatch::terminalCount() const {
  int n = 0;
  for (const auto& b : behaviours) n += b.terminalSize();
  return n;
}

}  // namespace Engine::Agents

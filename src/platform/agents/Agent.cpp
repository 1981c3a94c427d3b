/*
 * Ties an agent's component lifecycle to its world's academy: enabling registers it, disabling
 * unregisters it and destruction makes the academy forget it. Rewards and requests are only
 * recorded in fields here, while episode ends are forwarded and do nothing without an academy.
 */
#include "platform/agents/Agent.h"

#include "platform/agents/Academy.h"
#include "platform/core/World.h"

namespace Engine::Agents {

const char* policyKindName(PolicyKind k) {
  switch (k) {
    case PolicyKind::Heuristic:
      return "heuristic";
    case PolicyKind::Inference:
      return "inference";
    case PolicyKind::Training:
      return "training";
  }
  return "?";
}

Agent::~Agent() {
  if (academy_) academy_->forget(*this);
}

void Agent::OnEnable() {
  if (!initialized_) {
    // Set before the hook runs, so an Initialize that throws is not tried again on the next
    // enable.
    initialized_ = true;
    world().invoke(*this, "Initialize", [&] { Initialize(); });
  }
  // Settings that do not hold throw a ConfigError here, which the world logs for OnEnable.
  Academy::Instance(world()).registerAgent(*this);
}

void Agent::OnDisable() {
  if (academy_) academy_->unregisterAgent(*this);
}

void Agent::AddReward(float increment) {
  reward_ += increment;
  cumulativeReward_ += increment;
}

// Replaces the pending reward, moving the episode total by the difference only: with 0.5 pending
// and a total of 2.0, SetReward(0.2) leaves 0.2 and 1.7.
void Agent::SetReward(float reward) {
  cumulativeReward_ += reward - reward_;
  reward_ = reward;
}

void Agent::EndEpisode() { endEpisode(false); }
void Agent::EpisodeInterrupted() { endEpisode(true); }

void Agent::endEpisode(bool interrupted) {
  if (academy_) academy_->endEpisode(*this, interrupted);
}

void Agent::RequestDecision() {
  requestDecision_ = true;
  requestAction_ = true;
}

void Agent::RequestAction() { requestAction_ = true; }

}  // namespace Engine::Agents

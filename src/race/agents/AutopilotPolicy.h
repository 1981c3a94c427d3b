// The autopilot baseline as a policy of the agent framework: set as the riders' behaviour's
// policy (Academy::setPolicy), it answers each batch of decisions with the Autopilot's actions,
// like a trained policy would. It is a baseline to measure learning against, not a learned
// policy, and it says so in its name: "autopilot (baseline)".
#pragma once

#include <atomic>
#include <string>

#include "platform/agents/Policy.h"
#include "race/agents/Autopilot.h"

namespace Ostrel {

class AutopilotPolicy final : public Engine::Agents::Policy {
 public:
  static constexpr const char* label = "autopilot (baseline)";
  static constexpr int kActions = 3;  // throttle/rear brake, front brake, steering

  explicit AutopilotPolicy(Autopilot pilot = {}) : pilot_(std::move(pilot)) {}

  // The riders' observation size for the pilot's look-ahead count and layout.
  int observationSize() const override { return pilot_.observationSize(); }
  int actionSize() const override { return kActions; }
  std::string name() const override { return label; }
  // Fills every action row from its observation row; the Autopilot needs no scratch space.
  void decide(Engine::Agents::ConstRowMatrixMap observations, Engine::Agents::RowMatrixMap actions,
              Engine::Agents::PolicyWorkspace& ws) const override;

  const Autopilot& pilot() const { return pilot_; }
  // Rows decided so far, over every academy it is set in.
  long decisions() const { return decisions_.load(std::memory_order_relaxed); }

 private:
  Autopilot pilot_;
  // A policy is shared by worlds that may step on different threads; the count is the only
  // state deciding changes.
  mutable std::atomic<long> decisions_{0};
};

}  // namespace Ostrel

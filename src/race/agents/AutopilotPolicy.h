// The autopilot baseline as a decider of the agent framework: attached to an academy in the
// trainer's slot, it answers every decision of the riders' behaviour with the Autopilot's
// actions. It is a baseline to measure learning against, not a learned policy; the race labels
// it "autopilot (baseline)".
#pragma once

#include <string>

#include "platform/agents/Batch.h"
#include "race/agents/Autopilot.h"

namespace Ostrel {

class AutopilotPolicy final : public Engine::Agents::Trainer {
 public:
  static constexpr const char* label = "autopilot (baseline)";

  explicit AutopilotPolicy(Autopilot pilot = {}, std::string behaviour = "Rider")
      : pilot_(std::move(pilot)), behaviour_(std::move(behaviour)) {}

  // Fills the action rows of the riders' behaviour; other behaviours keep zero actions.
  void decide(Engine::Agents::StepBatch& batch) override;

  const Autopilot& pilot() const { return pilot_; }
  const std::string& behaviour() const { return behaviour_; }
  long decisions() const { return decisions_; }

 private:
  Autopilot pilot_;
  std::string behaviour_;
  long decisions_ = 0;
};

}  // namespace Ostrel

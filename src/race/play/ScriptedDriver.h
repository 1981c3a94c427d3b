// Rides the player's motorcycle in headless runs and tests the way a person would: through the
// engine's input. Every fixed step it works out the autopilot's decision for the player's body
// (from the same quantities a rider observes: heading, deviation, speed, the road ahead and
// the forward sphere casts) and turns it into input: the "Vertical" and "Horizontal" axes, set
// as a pad's stick sets them, and left Shift held for a hard front brake. The player's own
// input mapping (speed-dependent steering) then applies, so the steering axis asks for what
// the autopilot wants after that scaling. It never writes actions itself.
#pragma once

#include "platform/core/Component.h"
#include "race/agents/Autopilot.h"

namespace Ostrel {

class PlayerMotorcycle;

class ScriptedDriver : public Engine::Component {
 public:
  PlayerMotorcycle* player = nullptr;
  Autopilot autopilot;
  // Front brake above this share is held with left Shift (a key is all or nothing).
  float frontBrakeKey = 0.5f;

  void FixedUpdate() override;
  OSTREL_CLONEABLE(ScriptedDriver)
};

}  // namespace Ostrel

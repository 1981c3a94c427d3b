// The learning agent of one motorcycle in its simplest form: binds the agent framework's hooks
// to the motorcycle body, lets a person ride it from the keyboard when no policy drives it, and
// can put the whole motorcycle back into the pose it had when the agent was initialised.
//
// Manual controls: axis "Vertical" = throttle (> 0) or rear brake (< 0), left Shift = front
// brake, axis "Horizontal" = steering, Space = both brakes, R = back to the start pose. Manual
// control runs only when the framework asks for it (at decisions, inside physics steps), so an
// R press waits for the next such call: none is lost in a frame without one, none counts twice.
#pragma once

#include <memory>
#include <span>

#include "platform/agents/Agent.h"
#include "race/agents/ArcadePhysics.h"
#include "race/agents/Resetter.h"
#include "race/track/VehicleInfo.h"

namespace Ostrel {

class MotorcycleAgentBasic : public Engine::Agents::Agent {
 public:
  // Snapshot of this object's hierarchy, taken at initialisation.
  std::unique_ptr<Ostrel::Resetter> resetter;

  void Initialize() override;
  void Heuristic(std::span<float> actionsOut) override;
  void OnActionReceived(std::span<const float> actions) override;
  // Stops the body and wheels; with initPos, also restores the snapshot pose. Does not end
  // the episode.
  virtual void ResetAgent(bool initPos = false);

  ArcadePhysics* Physics() const { return physics; }
  // Its tracking record on the road, for those who look for it there (riders that see one
  // another); none when it keeps none, or before it is on the road.
  virtual const IVehicleInfo* TrackingRecord() const { return nullptr; }

 protected:
  // The body component on this object, found at initialisation.
  ArcadePhysics* physics = nullptr;

 private:
  long resetPressesSeen_ = 0;  // the R press count at the last manual-control call
};

}  // namespace Ostrel

// The motorcycle a person rides: the manual control of a MotorcycleAgentBasic (the same body,
// wheels and stabiliser as the riders'), with the rules a player expects of a racing game. It
// may ride wherever the ground carries it (the grass is slower, as its surface gives); it is put
// back on the road at its nearest frame only after a fall (on its side for fallSeconds), beyond
// the barriers, or on R. Standing still costs nothing. It is no learning rider, so nothing the
// riders' rules do moves it. Its tracking record, refreshed every fixed step, serves the HUD.
//
// Steering is scaled down with speed before it reaches the body: a held key turns the bars
// fully at a walk, but at racing speed the same key asks for a lean the body can hold through
// a bend (the pad's stick is scaled alike).
#pragma once

#include <span>

#include "race/agents/MotorcycleAgentBasic.h"
#include "race/track/Road.h"
#include "race/track/VehicleInfo.h"

namespace Ostrel {

class PlayerMotorcycle : public MotorcycleAgentBasic {
 public:
  // --- scene settings ---
  Road* road = nullptr;
  float fallAngle = 60;   // degrees of lean from the road's up at which it lies on its side
  float fallSeconds = 2;  // s on its side before it is put back
  // m beyond either road edge where the barriers stand; 0: no barrier rule.
  float barrierDistance = 0;
  // Steering scale: 1 up to fullSteerSpeed, then falling as fullSteerSpeed / speed, never below
  // minSteerScale. A keyboard axis reaches full steer within a third of a second, so above a
  // jog a short tap would otherwise throw the bike into a lean that runs it off the road.
  float fullSteerSpeed = 3.0f;  // m/s
  float minSteerScale = 0.15f;

  // The share of the steering input that reaches the front wheel at `speed` (m/s).
  float SteerScale(float speed) const;
  // The tracking record; it has no frame before initialisation.
  const IVehicleInfo& Info() const { return info_; }
  const IVehicleInfo* TrackingRecord() const override { return initialised_ ? &info_ : nullptr; }
  // How many times it was put somewhere instead of ridden there.
  long placements() const { return placements_; }
  // Puts it upright on the road at its nearest frame, stopped.
  void Recover();
  // Back to the pose it was initialised in (its grid slot), stopped.
  void BackToStart();

  void Initialize() override;
  void Heuristic(std::span<float> actionsOut) override;
  // R asks for this with initPos: the player goes back on the road where it is.
  void ResetAgent(bool initPos = false) override;
  void FixedUpdate() override;

 private:
  Road& requireRoad() const;
  void track();
  void locate();
  VehicleInfo info_;
  bool initialised_ = false;
  float onSide_ = 0;  // s on its side so far
  long placements_ = 0;
};

}  // namespace Ostrel

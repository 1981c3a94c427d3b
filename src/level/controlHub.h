// The bicycle input record: the input readers write it, the bicycle controller reads it.
#pragma once

#include "platform/bicycle/BicycleInput.h"
#include "platform/core/Component.h"

class controlHub : public Engine::Component, public Engine::BicycleInput {
 public:
  float Vertical = 0;             // pedalling: drive while positive, stronger mode above 0.9
  float Horizontal = 0;           // steering
  float VerticalMassShift = 0;    // -1..1, rider's weight forward/back
  float HorizontalMassShift = 0;  // -1..1, rider's weight to the sides
  bool rearBrakeOn = false;
  bool restartBike = false;
  bool fullRestartBike = false;
  bool reverse = false;  // toggles reverse at standstill; the controller clears it

  float pedal() const override { return Vertical; }
  float steer() const override { return Horizontal; }
  float forwardMassShift() const override { return VerticalMassShift; }
  float sideMassShift() const override { return HorizontalMassShift; }
  bool rearBrake() const override { return rearBrakeOn; }
  bool restart() const override { return restartBike; }
  bool fullRestart() const override { return fullRestartBike; }
  bool reverseRequested() const override { return reverse; }
  void clearReverse() override { reverse = false; }
  OSTREL_CLONEABLE(controlHub)
};

// Same fields for a second rider; nothing reads or writes it yet.
class controlHubCompanion : public Engine::Component {
 public:
  float Vertical = 0;
  float Horizontal = 0;
  float VerticalMassShift = 0;
  float HorizontalMassShift = 0;
  bool rearBrakeOn = false;
  bool restartBike = false;
  bool fullRestartBike = false;
  bool reverse = false;
  OSTREL_CLONEABLE(controlHubCompanion)
};

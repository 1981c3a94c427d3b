// What a bicycle controller reads from its rider, whoever fills it (keyboard readers, scripts).
// The record lives with the game code; the controller reaches it through this interface.
#pragma once

namespace Engine {

class BicycleInput {
 public:
  virtual ~BicycleInput() = default;
  virtual float pedal() const = 0;             // -1..1; positive drives
  virtual float steer() const = 0;             // -1..1; positive turns right
  virtual float forwardMassShift() const = 0;  // -1..1
  virtual float sideMassShift() const = 0;     // -1..1
  virtual bool rearBrake() const = 0;
  virtual bool restart() const = 0;
  virtual bool fullRestart() const = 0;
  virtual bool reverseRequested() const = 0;
  // The controller took the reverse request.
  virtual void clearReverse() = 0;
};

}  // namespace Engine

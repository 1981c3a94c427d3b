// Read-only view of a vehicle body's motion, for the observations, the tracking record and the
// presentation.
#pragma once

#include "platform/core/Math.h"

namespace Ostrel {

class IPhysicsInfo {
 public:
  virtual ~IPhysicsInfo() = default;
  // Linear velocity, m/s, world axes.
  virtual Engine::Vector3 Velocity() const = 0;
  // Angular velocity, rad/s, world axes.
  virtual Engine::Vector3 AngularVelocity() const = 0;
  // World y of the body's right, up and forward axes: side tilt (right side raised > 0),
  // uprightness (1 upright) and pitch (nose up > 0).
  virtual Engine::Vector3 Inclination3() const = 0;
  // Uprightness clamped to [0, 1].
  virtual float Inclination() const = 0;
  // The front wheel touches the ground, else whether the rear one does.
  virtual bool IsGrounded() const = 0;
};

}  // namespace Ostrel

// A car that drives a looped AIPath on four engine wheel colliders. Each fixed step, in order:
// move on to the next waypoint when close enough, copy the simulated wheel poses onto the
// visible wheels, steer the front wheels toward the waypoint, set the brakes, and drive every
// wheel with a fixed torque below the speed limit. At start it plays its tyre smoke for 1.5 s.
#pragma once

#include <vector>

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class ParticleSystem;
class Transform;
class WheelCollider;
}  // namespace Engine
class AIPath;

class SimpleAICarController : public Engine::Component {
 public:
  AIPath* path = nullptr;     // the loop to drive
  float maxSteerAngle = 45;   // degrees, for a waypoint straight to the side
  float turningSpeed = 5;     // rate of the steering interpolation, 1/s
  float aiCarPower = 0;       // motor torque on every wheel below the limit (N m)
  float currentSpeed = 0;     // km/h from wheel 0, written every step
  float maxSpeed = 0;         // speed limit (km/h)
  float aiCarBrakePower = 0;  // brake torque on every wheel while braking (N m)
  bool isBraking = false;     // cleared at start; only set from outside
  std::vector<Engine::GameObject*> wheelMeshes = std::vector<Engine::GameObject*>(4, nullptr);
  // Entries 0 and 1 are the steered front wheels.
  std::vector<Engine::WheelCollider*> collidersOfWheels = std::vector<Engine::WheelCollider*>(4, nullptr);
  float waypointDist = 0.5f;  // m at which the waypoint counts as reached
  std::vector<Engine::ParticleSystem*> tyreSmokes;

  // Starts the tyre-smoke routine once more: play, wait 1.5 s, stop, remove 2 s later.
  void TyreSmokeParticles();

  int currentNode() const { return currentNode_; }
  float targetSteerAngle() const { return targetSteerAngle_; }
  const std::vector<Engine::Transform*>& nodes() const { return nodes_; }

  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  OSTREL_CLONEABLE(SimpleAICarController)

 private:
  void switchWaypoint();
  void updateWheelVisuals();
  void steer(float dt);
  void brake();
  void drive();
  void endSmoke();
  void dropRemovedSmoke(double now);

  std::vector<Engine::Transform*> nodes_;  // the path's waypoints when the car started
  int currentNode_ = 0;
  float targetSteerAngle_ = 0;
  std::vector<double> smokeEnds_;  // game times at which running smoke routines stop
  double smokeRemovedAt_ = -1;     // game time at which the stopped smoke components go; -1 none
};

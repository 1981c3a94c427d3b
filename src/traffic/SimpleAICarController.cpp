/*
 * Drives a car round the waypoints of an AIPath and times a burst of tyre smoke. Start takes the
 * waypoint list and starts the smoke; each physics step then picks the waypoint, poses the wheel
 * meshes and sets steering, brake and motor torque on the wheel colliders. Update runs the smoke
 * timers and draws the current target, sharing only the waypoint index and list with the physics
 * step.
 */
#include "traffic/SimpleAICarController.h"

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/vehicle/WheelCollider.h"
#include "traffic/AIPath.h"
#include "traffic/DebugShapes.h"

using namespace Engine;

namespace {
constexpr float SmokeSeconds = 1.5f;
constexpr float SmokeLinger = 2.0f;  // before a stopped smoke component is removed
}  // namespace

void SimpleAICarController::Start() {
  isBraking = false;
  // The list is taken once, so waypoints added or switched on later are not driven to.
  nodes_ = require(path, "path").Nodes();
  TyreSmokeParticles();
}

void SimpleAICarController::TyreSmokeParticles() {
  dropRemovedSmoke(world().time().time());
  for (ParticleSystem* smoke : tyreSmokes)
    if (smoke) smoke->play();
  // Every entry gets the same delay, so the list stays in time order and Update need only look at
  // the front.
  smokeEnds_.push_back(world().time().time() + SmokeSeconds);
}

void SimpleAICarController::Update() {
  const double now = world().time().time();
  dropRemovedSmoke(now);
  while (!smokeEnds_.empty() && smokeEnds_.front() <= now + 1e-9) {
    smokeEnds_.erase(smokeEnds_.begin());
    endSmoke();
  }
  DebugDraw& draw = world().debug();
  if (draw.enabled() && !nodes_.empty() && currentNode_ < static_cast<int>(nodes_.size())) {
    const Vector3 target = nodes_[static_cast<size_t>(currentNode_)]->position();
    draw.drawLine(transform().position(), target, Color::green());
    traffic::drawWireSphere(draw, target, waypointDist, Color::green());
  }
}

// Smoke started at 0 s stops at about 1.5 s and its pointers are cleared at about 3.5 s. A further
// end in between keeps the earlier removal time, since that is when the components go.
void SimpleAICarController::endSmoke() {
  bool any = false;
  for (ParticleSystem* smoke : tyreSmokes) {
    if (!smoke) continue;
    smoke->stop();
    world().destroy(*smoke, SmokeLinger);
    any = true;
  }
  // Until then a routine started once more still plays them.
  if (any && smokeRemovedAt_ < 0) smokeRemovedAt_ = world().time().time() + SmokeLinger;
}

void SimpleAICarController::dropRemovedSmoke(double now) {
  // The world removes them at the end of the frame that reaches this time: no routine may
  // touch them from then on.
  if (smokeRemovedAt_ < 0 || smokeRemovedAt_ > now) return;
  for (ParticleSystem*& smoke : tyreSmokes) smoke = nullptr;
  smokeRemovedAt_ = -1;
}

void SimpleAICarController::FixedUpdate() {
  if (collidersOfWheels.size() < 2) throw ConfigError("collidersOfWheels needs at least 2 entries");
  if (wheelMeshes.size() < collidersOfWheels.size())
    throw ConfigError("wheelMeshes needs as many entries as collidersOfWheels");
  for (size_t i = 0; i < collidersOfWheels.size(); ++i) {
    require(collidersOfWheels[i], "collidersOfWheels entry");
    require(wheelMeshes[i], "wheelMeshes entry");
  }
  // Must come before steer, which indexes nodes_ unchecked and relies on the check made here.
  switchWaypoint();
  updateWheelVisuals();
  steer(world().time().deltaTime());
  brake();
  drive();
}

void SimpleAICarController::switchWaypoint() {
  const Transform& node = *requireAt(nodes_, currentNode_, "nodes");
  if (Vector3::distance(transform().position(), node.position()) < waypointDist)
    currentNode_ = currentNode_ == static_cast<int>(nodes_.size()) - 1 ? 0 : currentNode_ + 1;
}

void SimpleAICarController::updateWheelVisuals() {
  for (size_t i = 0; i < collidersOfWheels.size(); ++i) {
    Vector3 position;
    Quaternion rotation;
    collidersOfWheels[i]->getWorldPose(position, rotation);
    wheelMeshes[i]->transform().setPosition(position);
    wheelMeshes[i]->transform().setRotation(rotation);
  }
}

void SimpleAICarController::steer(float dt) {
  const Vector3 p = transform().inverseTransformPoint(nodes_[static_cast<size_t>(currentNode_)]->position());
  // The sideways share of the distance is the sine of the bearing: a waypoint 3 right and 4 ahead
  // gives 0.6 of maxSteerAngle.
  const float distance = p.magnitude();
  // A waypoint on the car itself lies in no direction: steer straight rather than by 0 / 0.
  targetSteerAngle_ = distance > 0 ? p.x / distance * maxSteerAngle : 0.0f;
  WheelCollider& left = *collidersOfWheels[0];
  WheelCollider& right = *collidersOfWheels[1];
  for (size_t k = 0; k < collidersOfWheels.size(); ++k) {
    // The pair is eased once per wheel in the list, so the wheel count affects how fast it turns:
    // with four wheels and a step of 0.1, about 0.66 of the gap remains.
    left.setSteerAngle(Mathf::lerp(left.steerAngle(), targetSteerAngle_, dt * turningSpeed));
    right.setSteerAngle(Mathf::lerp(right.steerAngle(), targetSteerAngle_, dt * turningSpeed));
  }
}

void SimpleAICarController::brake() {
  for (WheelCollider* wheel : collidersOfWheels) wheel->setBrakeTorque(isBraking ? aiCarBrakePower : 0.0f);
}

void SimpleAICarController::drive() {
  for (WheelCollider* wheel : collidersOfWheels) {
    const WheelCollider& first = *collidersOfWheels[0];
    // Metres per minute turned into km/h: radius 0.35 m at 500 rpm gives about 66. The first
    // wheel's speed decides the torque for all.
    currentSpeed = 2 * Mathf::PI * first.radius() * first.rpm() * 60 / 1000;
    wheel->setMotorTorque(currentSpeed < maxSpeed ? aiCarPower : 0.0f);
  }
}

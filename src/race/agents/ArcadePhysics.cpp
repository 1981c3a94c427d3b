#include "race/agents/ArcadePhysics.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel {

using Engine::ForceMode;
using Engine::Vector3;
using VexaWheel::VexaWheelComponent;

void ArcadePhysics::Initialize() {
  rb = getComponent<Engine::Rigidbody>();
  Engine::Rigidbody& body = Engine::require(rb, "Rigidbody on the motorcycle");
  const Engine::Transform& com = Engine::require(COM, "ArcadePhysics.COM");
  body.setCenterOfMass(transform().inverseTransformPoint(com.position()));
  Engine::require(WheelF, "ArcadePhysics.WheelF").Initialize();
  Engine::require(WheelR, "ArcadePhysics.WheelR").Initialize();
}

void ArcadePhysics::OnReset() {
  Engine::require(WheelF, "ArcadePhysics.WheelF").OnReset();
  Engine::require(WheelR, "ArcadePhysics.WheelR").OnReset();
  Engine::Rigidbody& body = Engine::require(rb, "ArcadePhysics.rb");
  body.setVelocity(Vector3::zero());
  body.setAngularVelocity(Vector3::zero());
  body.sleep();
}

void ArcadePhysics::OnAgentAction(std::span<const float> actions, float deltaTime) {
  if (actions.size() < 3)
    throw Engine::ConfigError("ArcadePhysics needs 3 actions, got " + std::to_string(actions.size()));
  const float a0 = actions[0], a1 = actions[1], a2 = actions[2];
  // Rear first: throttle or rear brake from action 0, never steered.
  Engine::require(WheelR, "ArcadePhysics.WheelR")
      .UpdateWheel(std::max(a0, 0.0f), a0 < 0 ? -a0 : 0.0f, 0.0f, deltaTime);
  // Front: a motor input of -1 keeps its drive at zero; front brake and steering.
  Engine::require(WheelF, "ArcadePhysics.WheelF").UpdateWheel(-1.0f, std::max(a1, 0.0f), a2, deltaTime);
}

void ArcadePhysics::Stabilize() {
  Engine::Rigidbody& body = Engine::require(rb, "ArcadePhysics.rb");
  const float s = Engine::require(WheelF, "ArcadePhysics.WheelF").NormSteer();
  const Vector3 w = Localize(AngularVelocity());
  if (IsGrounded()) {
    StabilizeGrounded(s, w);
    return;
  }
  // In the air: nose back toward level, body back toward upright, a quarter of the spin off.
  const Engine::Transform& com = *COM;
  const Vector3 r = com.right(), f = com.forward();
  body.addRelativeTorque((Vector3(Pow(f.y), 0, -Pow(r.y)) - w * 0.25f) * stabilize,
                         ForceMode::VelocityChange);
}

void ArcadePhysics::StabilizeGrounded(float s, const Vector3& w) {
  Engine::Rigidbody& body = *rb;
  // Roll rate off at every step; yaw rate off except in proportion to the steering.
  body.addRelativeTorque(Vector3(0, -w.y * (1.0f - std::fabs(s)), -w.z) * stabilize,
                         ForceMode::VelocityChange);
  const float v = Velocity().magnitude();
  const float tilt = speedTilt.evaluate(v);
  for (Engine::Transform* point : stabilizers) {
    Engine::Transform& p = Engine::require(point, "ArcadePhysics.stabilizers entry");
    const Vector3 origin = p.position();
    const Vector3 up = p.up();
    Engine::RaycastHit hit;
    if (!Engine::Physics::raycast(world(), origin, -up, hit, stabilizerRayLength, groundMask)) continue;
    const Vector3 local = p.localPosition();
    // A point ahead is relieved by braking the rear wheel, a point behind by the front one.
    const bool ahead = local.z > 0;
    const VexaWheelComponent& wheel = ahead ? *WheelR : *WheelF;
    const float k = ahead ? 1.1f : 0.9f;
    const float side = local.x >= 0 ? 1.0f : -1.0f;
    // Steering lowers the held height on the side steered toward: the body leans into the turn.
    const float e = (targetGroundDistance - hit.distance) - k * tilt * s * side;
    const float relief = 1.0f - wheel.BrakeRatio() * 0.8f * std::min(v / 3.0f, 1.0f);
    const float slope = std::max(0.0f, hit.normal.y);
    body.addForceAtPosition(up * (e * stabilize * relief * slope), origin, ForceMode::VelocityChange);
  }
}

Vector3 ArcadePhysics::Localize(const Vector3& v) const {
  return Engine::require(COM, "ArcadePhysics.COM").inverseTransformVector(v);
}

float ArcadePhysics::Pow(float val, float exp) {
  return std::pow(std::fabs(val), exp) * (val >= 0 ? 1.0f : -1.0f);
}

Vector3 ArcadePhysics::Velocity() const { return Engine::require(rb, "ArcadePhysics.rb").velocity(); }
Vector3 ArcadePhysics::AngularVelocity() const {
  return Engine::require(rb, "ArcadePhysics.rb").angularVelocity();
}

Vector3 ArcadePhysics::Inclination3() const {
  const Engine::Transform& com = Engine::require(COM, "ArcadePhysics.COM");
  return {com.right().y, com.up().y, com.forward().y};
}

float ArcadePhysics::Inclination() const {
  return std::max(0.0f, Engine::require(COM, "ArcadePhysics.COM").up().y);
}

bool ArcadePhysics::IsGrounded() const {
  if (Engine::require(WheelF, "ArcadePhysics.WheelF").IsGrounded()) return true;
  return Engine::require(WheelR, "ArcadePhysics.WheelR").IsGrounded();
}

}  // namespace Ostrel

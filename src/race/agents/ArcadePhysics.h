// The body of one motorcycle: turns a rider's three actions into motor, brake and steering
// inputs for its rear and front wheel, and keeps the two-wheeled body upright with arcade
// corrections no real motorcycle has (roll and yaw damping and height-holding stabiliser
// points that lean it into turns while grounded, self-levelling in the air).
//
// Actions: 0 = throttle (> 0) or rear brake (< 0), 1 = front brake (> 0; below 0 none),
// 2 = steering (-1 full left .. 1 full right). The agent calls Initialize once, then
// OnAgentAction followed by Stabilize at every action step, and OnReset at every reset.
#pragma once

#include <span>
#include <vector>

#include "platform/core/AnimationCurve.h"
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "race/agents/IPhysicsInfo.h"
#include "wheel/VexaWheelComponent.h"

namespace Engine {
class Rigidbody;
class Transform;
}  // namespace Engine
namespace VexaWheel {
class VexaWheelComponent;
}

namespace Ostrel {

class ArcadePhysics : public Engine::Component, public IPhysicsInfo {
 public:
  // Front wheel: steered and braked, never driven.
  VexaWheel::VexaWheelComponent* WheelF = nullptr;
  // Rear wheel: driven and braked, never steered.
  VexaWheel::VexaWheelComponent* WheelR = nullptr;
  // Its position is the body's centre of mass; its axes are the reference for inclination
  // and for Localize.
  Engine::Transform* COM = nullptr;
  // The rigid body on this object, found by Initialize.
  Engine::Rigidbody* rb = nullptr;
  // Points (children of the body) held above the ground along their own down axis.
  std::vector<Engine::Transform*> stabilizers;
  // Common gain of every correction; 0 switches them all off.
  float stabilize = 1.0f;
  // Distance (m) along a stabiliser's ray at which its point is held.
  static constexpr float targetGroundDistance = 0.71f;
  // Lean gain by speed (m/s).
  Engine::AnimationCurve speedTilt;

  // The stabiliser rays see what the wheels stand on.
  static constexpr int32_t groundMask = VexaWheel::VexaWheelComponent::GroundMask;
  static constexpr float stabilizerRayLength = 2.0f;  // m

  void Initialize();
  void OnReset();
  void OnAgentAction(std::span<const float> actions, float deltaTime);
  void Stabilize();
  // A world direction in COM's axes (inverse rotation and scale, no translation).
  Engine::Vector3 Localize(const Engine::Vector3& v) const;
  // |val|^exp carrying the sign of val (sign(0) = +1).
  static float Pow(float val, float exp = 2.0f);

  // --- IPhysicsInfo ---
  Engine::Vector3 Velocity() const override;
  Engine::Vector3 AngularVelocity() const override;
  Engine::Vector3 Inclination3() const override;
  float Inclination() const override;
  bool IsGrounded() const override;

 private:
  void StabilizeGrounded(float steer, const Engine::Vector3& localSpin);
};

}  // namespace Ostrel

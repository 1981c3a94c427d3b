// The engine's wheel: a ray-cast suspension wheel on Bullet's raycast vehicle. Every enabled
// WheelCollider below one Rigidbody is a wheel of that body's vehicle, so four of them on a
// car body make a drivable car. The vehicle steps inside the physics step.
//
// Geometry: the top of the suspension travel is the wheel object's position plus `center`
// (local). The wheel hangs down the wheel object's own down axis, at most `suspensionDistance`
// below that point; the spring pushes from zero at full extension, harder as it compresses.
// The wheel rolls along the object's forward axis, turned about up by `steerAngle`.
#pragma once

#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"

namespace Engine {

class Collider;
class Rigidbody;
class VehicleSystem;

struct WheelHit {
  Vector3 point;   // contact point (world)
  Vector3 normal;  // ground normal at the point
  Collider* collider = nullptr;
  float force = 0;  // suspension force pressing the wheel on the ground (N)
};

class WheelCollider : public Component {
 public:
  WheelCollider() = default;
  WheelCollider(const WheelCollider& o) : Component(o), s_(o.s_) {}

  // --- settings ---
  float radius() const { return s_.radius; }  // m
  void setRadius(float m) { s_.radius = m; }
  float suspensionDistance() const { return s_.suspensionDistance; }  // m of travel
  void setSuspensionDistance(float m) { s_.suspensionDistance = m; }
  const Vector3& center() const { return s_.center; }  // local top of the travel
  void setCenter(const Vector3& c) { s_.center = c; }
  float spring() const { return s_.spring; }  // N/m
  void setSpring(float k) { s_.spring = k; }
  float damper() const { return s_.damper; }  // N s/m
  void setDamper(float c) { s_.damper = c; }
  float mass() const { return s_.mass; }  // kg; spins the wheel when it is off the ground
  void setMass(float kg) { s_.mass = kg; }
  float wheelDampingRate() const { return s_.dampingRate; }  // N m s of spin damping in the air
  void setWheelDampingRate(float d) { s_.dampingRate = d; }
  // Tyre grip: the most traction per newton of load.
  float friction() const { return s_.friction; }
  void setFriction(float mu) { s_.friction = mu; }
  // How much of the side force rolls the body (0 none, 1 all); low values keep cars upright.
  float rollInfluence() const { return s_.rollInfluence; }
  void setRollInfluence(float r) { s_.rollInfluence = r; }
  // Layers the wheel stands on.
  int32_t groundMask() const { return s_.groundMask; }
  void setGroundMask(int32_t m) { s_.groundMask = m; }

  // --- drive ---
  // Motor and brake act together: the brake opposes the wheel's roll (and what the motor adds
  // to it) up to its torque, so a brake stronger than the motor slows the car and holds it.
  float motorTorque() const { return s_.motorTorque; }  // N m, positive drives forward
  void setMotorTorque(float t) { s_.motorTorque = t; }
  float brakeTorque() const { return s_.brakeTorque; }  // N m
  void setBrakeTorque(float t) { s_.brakeTorque = t < 0 ? 0 : t; }
  float steerAngle() const { return s_.steerAngle; }  // degrees, positive turns right
  void setSteerAngle(float deg) { s_.steerAngle = deg; }

  // --- state after the last physics step ---
  // Revolutions per minute; negative while rolling backwards.
  float rpm() const { return rpm_; }
  bool isGrounded() const { return grounded_; }
  // The contact of the last step, if the wheel touched the ground.
  bool getGroundHit(WheelHit& hit) const;
  // Position and rotation of the simulated wheel (centre; steered and spun).
  void getWorldPose(Vector3& position, Quaternion& rotation) const;
  // The body this wheel belongs to, or none.
  Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;
  OSTREL_CLONEABLE(WheelCollider)

 private:
  friend class VehicleSystem;
  friend class OwnVehicle;
  struct Settings {
    float radius = 0.5f;
    float suspensionDistance = 0.3f;
    Vector3 center;
    float spring = 35000.0f;
    float damper = 4500.0f;
    float mass = 20.0f;
    float dampingRate = 0.25f;
    float friction = 1.5f;
    float rollInfluence = 0.1f;
    int32_t groundMask = Layer::DefaultRaycastLayers;
    float motorTorque = 0;
    float brakeTorque = 0;
    float steerAngle = 0;
  } s_;

  // Written by the vehicle inside the physics step.
  VehicleSystem* system_ = nullptr;
  const void* chassis_ = nullptr;  // the Bullet body the wheel was last built on
  float rpm_ = 0;
  float spin_ = 0;  // rad, accumulated roll for the pose
  bool grounded_ = false;
  float suspensionLength_ = -1;  // m below the top of the travel; < 0 before the first step
  Vector3 hitPoint_, hitNormal_;
  float hitForce_ = 0;
  Collider* hitCollider_ = nullptr;
};

}  // namespace Engine

// One vehicle wheel without a wheel body: each update sweeps a ray, a sphere or two thin
// capsules down the suspension axis of its mount, turns the hit into spring and damper force,
// spins the wheel, computes tyre slip and friction, and pushes the vehicle body (and, oppositely,
// a movable body underneath). The mount's up axis is the suspension axis, its forward axis the
// rolling direction at zero steering; the wheel centre sits `length` below the mount at full
// extension and at the mount at full compression. Nothing here allocates per update.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "wheel/VexaWheelFrictionCurve.h"

namespace Engine {
class Collider;
class GameObject;
class Rigidbody;
struct RaycastHit;
}  // namespace Engine

namespace VexaWheel {

enum class VexaWheelSweepType : int32_t { RAY = 0, SPHERE = 1, CAPSULE = 2 };
// Every model computes the standard one; the other names are kept for scene data.
enum class VexaWheelFrictionType : int32_t { STANDARD = 0, PACEJKA = 1, PHSYX = 2 };

class VexaWheelCollider : public Engine::Component {
 public:
  using ImpactCallback = std::function<void(const Engine::Vector3&)>;
  using UpdateCallback = std::function<void(VexaWheelCollider&)>;

  // Every layer but the bump-stop layer 26.
  static constexpr int32_t DefaultRaycastMask = -67108865;
  // Radius of the two thin capsules of the capsule sweep (m).
  static constexpr float CapsuleRadius = 0.15f;

  VexaWheelCollider();

  // --- properties ---
  Engine::Rigidbody* rigidbody() const { return rigidBody; }
  void setRigidbody(Engine::Rigidbody* rb) { rigidBody = rb; }
  float spring() const { return suspensionSpring; }
  void setSpring(float v) { suspensionSpring = v; }
  float springCurve() const { return suspensionSpringExp; }
  void setSpringCurve(float v) { suspensionSpringExp = v; }
  float damper() const { return suspensionDamper; }
  void setDamper(float v) { suspensionDamper = v; }
  float length() const { return suspensionLength; }
  void setLength(float v) { suspensionLength = v; }
  // Mass and radius must be positive; setting them refreshes the inertia and the inverses.
  float mass() const { return wheelMass; }
  void setMass(float v);
  float radius() const { return wheelRadius; }
  void setRadius(float v);
  float forceApplicationOffset() const { return suspensionForceOffset; }
  void setForceApplicationOffset(float v) { suspensionForceOffset = Engine::Mathf::clamp01(v); }
  const VexaWheelFrictionCurve& forwardFrictionCurve() const { return fwdFrictionCurve; }
  // None keeps the current curve.
  void setForwardFrictionCurve(const VexaWheelFrictionCurve* c) {
    if (c) fwdFrictionCurve = *c;
  }
  const VexaWheelFrictionCurve& sidewaysFrictionCurve() const { return sideFrictionCurve; }
  void setSidewaysFrictionCurve(const VexaWheelFrictionCurve* c) {
    if (c) sideFrictionCurve = *c;
  }
  float forwardFrictionCoefficient() const { return currentFwdFrictionCoef; }
  void setForwardFrictionCoefficient(float v) { currentFwdFrictionCoef = v; }
  float sideFrictionCoefficient() const { return currentSideFrictionCoef; }
  void setSideFrictionCoefficient(float v) { currentSideFrictionCoef = v; }
  float surfaceFrictionCoefficient() const { return currentSurfaceFrictionCoef; }
  void setSurfaceFrictionCoefficient(float v) { currentSurfaceFrictionCoef = v; }
  float rollingResistance() const { return rollingResistanceCoefficient; }
  void setRollingResistance(float v) { rollingResistanceCoefficient = v; }
  float rotationalResistance() const { return rotationalResistanceCoefficient; }
  void setRotationalResistance(float v) { rotationalResistanceCoefficient = v; }
  float brakeTorque() const { return currentBrakeTorque; }
  void setBrakeTorque(float v) { currentBrakeTorque = std::fabs(v); }
  float motorTorque() const { return currentMotorTorque; }
  void setMotorTorque(float v) { currentMotorTorque = v; }
  float steeringAngle() const { return currentSteeringAngle; }
  void setSteeringAngle(float v) { currentSteeringAngle = v; }
  Engine::Vector3 gravityVector() const { return gravity; }
  void setGravityVector(const Engine::Vector3& g) {
    gravity = g;
    gNorm = g.normalized();
  }
  VexaWheelSweepType sweepType() const { return currentSweepType; }
  void setSweepType(VexaWheelSweepType t) { currentSweepType = t; }
  VexaWheelFrictionType frictionModel() const { return currentFrictionModel; }
  void setFrictionModel(VexaWheelFrictionType t) { currentFrictionModel = t; }
  bool autoUpdateEnabled() const { return automaticUpdates; }
  void setAutoUpdateEnabled(bool on) { automaticUpdates = on; }
  bool useSuspensionNormal() const { return suspensionNormalForce; }
  void setUseSuspensionNormal(bool on) { suspensionNormalForce = on; }
  bool isGrounded() const { return grounded; }
  float rpm() const { return currentAngularVelocity * 9.549296f; }
  void setRpm(float v) { currentAngularVelocity = v * 0.10471976f; }
  float angularVelocity() const { return currentAngularVelocity; }
  void setAngularVelocity(float v) { currentAngularVelocity = v; }
  float linearVelocity() const { return currentAngularVelocity * wheelRadius; }
  float compressionDistance() const { return currentSuspensionCompression; }
  int32_t raycastMask() const { return currentRaycastMask; }
  void setRaycastMask(int32_t m) { currentRaycastMask = m; }
  // Degrees the wheel turns in the current frame.
  float perFrameRotation() const;
  float externalSpringForce() const { return extSpringForce; }
  void setExternalSpringForce(float v) { extSpringForce = v; }
  bool useExternalHit() const { return useExtHitPoint; }
  void setUseExternalHit(bool on) { useExtHitPoint = on; }
  Engine::Vector3 externalHitPoint() const { return extHitPoint; }
  void setExternalHitPoint(const Engine::Vector3& p) { extHitPoint = p; }
  Engine::Vector3 externalHitNormal() const { return extHitNorm; }
  void setExternalHitNormal(const Engine::Vector3& n) { extHitNorm = n; }
  float momentOfInertia() const { return currentMomentOfInertia; }
  float springForce() const { return localForce.y + extSpringForce; }
  float dampForce() const { return fDamp; }
  float longitudinalForce() const { return localForce.z; }
  float lateralForce() const { return localForce.x; }
  float longitudinalSlip() const { return sLong; }
  float lateralSlip() const { return sLat; }
  // Forgets the slip of the last contact (a vehicle put back at rest has none); the next
  // contact measures it again.
  void clearSlip() { sLong = sLat = 0; }
  Engine::Vector3 wheelLocalVelocity() const { return localVelocity; }
  Engine::Collider* contactColliderHit() const { return hitCollider; }
  Engine::Vector3 contactNormal() const { return hitNormal; }
  // Lowest point of the wheel at the current compression.
  Engine::Vector3 worldHitPos() const;

  // --- operations ---
  // One step; the caller sets motor torque, brake torque and steering angle first.
  void UpdateWheel();
  void clearGroundedState();
  // The contact force (magenta) and the contact frame (blue forward, red right).
  void drawDebug();
  void setImpactCallback(ImpactCallback cb) { onImpactCallback = std::move(cb); }
  // Stored for scene code; the wheel never calls them.
  void setPreUpdateCallback(UpdateCallback cb) { preUpdateCallback = std::move(cb); }
  void setPostUpdateCallback(UpdateCallback cb) { postUpdateCallback = std::move(cb); }

  void calcFrictionStandard();
  void calcFrictionPacejka();
  void calcFrictionPhysx();

 private:
  friend struct VexaWheelColliderAccess;  // white-box checks of the private steps

  bool checkSuspensionContact();
  bool suspensionSweepRaycast();
  bool suspensionSweepSpherecast();
  bool suspensionSweepCapsuleCast();
  void calcSpring();
  Engine::Vector3 calcAG(const Engine::Vector3& hitNormal, float springForce) const;
  void integrateForces();
  void integrateUngroundedTorques();
  void calcFriction();
  float calcLongSlip(float vLong, float vWheel) const;
  float calcLatSlip(float vLong, float vLat) const;
  void combinatorialFriction(float fLat, float fLong, float& combLat, float& combLong) const;
  // Takes a sweep hit as the contact.
  void acceptHit(float distance, const Engine::Vector3& point, const Engine::Vector3& normal,
                 Engine::Collider* collider);
  float stepLength() const;
  // The capsule hit to use: the nearer one, the rear one on equal distances; none on two misses.
  static const Engine::RaycastHit* closerCapsuleHit(bool hitFront, const Engine::RaycastHit& front,
                                                    bool hitRear, const Engine::RaycastHit& rear);

  Engine::GameObject* wheel = nullptr;  // the mount; own object when unset
  Engine::Rigidbody* rigidBody = nullptr;
  float wheelMass = 1.0f;              // kg
  float wheelRadius = 0.5f;            // m
  float suspensionLength = 1.0f;       // m
  float suspensionSpring = 10.0f;      // N/m
  float suspensionSpringExp = 0.0f;    // progressive spring factor
  float suspensionDamper = 2.0f;       // N s/m
  float suspensionForceOffset = 0.0f;  // 0 at the contact .. 1 at the mount height
  float currentFwdFrictionCoef = 1.0f;
  float currentSideFrictionCoef = 1.0f;
  float currentSurfaceFrictionCoef = 1.0f;
  float currentSteeringAngle = 0.0f;      // degrees about the mount's up axis
  float currentMotorTorque = 0.0f;        // N m
  float currentBrakeTorque = 0.0f;        // N m, >= 0
  float currentMomentOfInertia = 0.125f;  // kg m^2
  int32_t currentRaycastMask = DefaultRaycastMask;
  VexaWheelFrictionType currentFrictionModel = VexaWheelFrictionType::STANDARD;
  VexaWheelSweepType currentSweepType = VexaWheelSweepType::RAY;
  VexaWheelFrictionCurve fwdFrictionCurve{0.06f, 1.2f, 0.065f, 1.25f, 0.7f};
  VexaWheelFrictionCurve sideFrictionCurve{0.03f, 1.0f, 0.04f, 1.05f, 0.7f};
  bool automaticUpdates = false;
  bool suspensionNormalForce = false;  // push along the mount's up axis, not the ground normal
  Engine::Vector3 gravity{0, -9.81f, 0};
  Engine::Vector3 gNorm{0, -1, 0};
  ImpactCallback onImpactCallback;
  UpdateCallback preUpdateCallback;
  UpdateCallback postUpdateCallback;
  float extSpringForce = 0.0f;  // N
  Engine::Vector3 extHitPoint{0, 0, 0};
  Engine::Vector3 extHitNorm{0, 1, 0};
  bool useExtHitPoint = false;
  float rollingResistanceCoefficient = 0.005f;
  float rotationalResistanceCoefficient = 0.0f;
  bool grounded = false;
  float inertiaInverse = 0.0f;                // refreshed by the mass and radius setters only
  float radiusInverse = 0.0f;                 // refreshed by the radius setter only
  float massInverse = 0.0f;                   // refreshed by the mass setter only
  float prevFLong = 0.0f;                     // N, applied in the last grounded update
  float prevFLat = 0.0f;                      // N
  float prevFSpring = 0.0f;                   // N
  float currentSuspensionCompression = 0.0f;  // m, 0 at full extension
  float prevSuspensionCompression = 0.0f;     // m
  float currentAngularVelocity = 0.0f;        // rad/s, positive rolls forward
  float vSpring = 0.0f;                       // m/s
  float fDamp = 0.0f;                         // N
  Engine::Vector3 wF;                         // contact forward axis, not normalised
  Engine::Vector3 wR;                         // contact right axis, not normalised
  Engine::Vector3 wheelUp;
  Engine::Vector3 wheelForward;  // steered
  Engine::Vector3 wheelRight;
  Engine::Vector3 localVelocity;  // m/s: x along wR, y along the normal, z along wF
  Engine::Vector3 localForce;     // N: x lateral, y spring and damper, z longitudinal
  float vWheel = 0.0f;            // m/s, wheel surface speed
  float vWheelDelta = 0.0f;       // m/s
  float sLong = 0.0f;
  float sLat = 0.0f;
  Engine::Vector3 hitPoint;
  Engine::Vector3 hitNormal;
  Engine::Collider* hitCollider = nullptr;
};

}  // namespace VexaWheel

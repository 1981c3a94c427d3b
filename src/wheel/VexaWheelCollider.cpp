/*
 * Runs one wheel step from ground contact to the forces on the vehicle body. UpdateWheel stores
 * the last compression, sweeps for ground, builds a contact frame, measures the ground speed in
 * it, then computes the spring force before the friction, because grip scales with spring load.
 * Compression, spin, the contact and localForce live in members that each step reads and
 * overwrites, so the call order matters. Without ground only the spin is integrated and the
 * contact state is cleared.
 */
#include "wheel/VexaWheelCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

namespace VexaWheel {

using Engine::Vector3;
using Engine::Mathf::clamp01;
using Engine::Mathf::sign;

namespace {
constexpr float RadToRpm = 9.549296f;
constexpr float RadToDeg = 57.29578f;
}  // namespace

VexaWheelCollider::VexaWheelCollider() = default;

// Treats the wheel as a solid disc, I = m r² / 2: mass 1 and radius 0.5 give 0.125. A zero mass
// would divide by zero here.
void VexaWheelCollider::setMass(float v) {
  wheelMass = v;
  currentMomentOfInertia = 0.5f * wheelMass * wheelRadius * wheelRadius;
  inertiaInverse = 1.0f / currentMomentOfInertia;
  massInverse = 1.0f / wheelMass;
}

// Also refreshes the inertia, which depends on the radius. radiusInverse starts at 0 and is set
// only here, so call this before the first grounded update; until then the longitudinal force
// needed to match speeds comes out as 0.
void VexaWheelCollider::setRadius(float v) {
  wheelRadius = v;
  currentMomentOfInertia = 0.5f * wheelMass * wheelRadius * wheelRadius;
  inertiaInverse = 1.0f / currentMomentOfInertia;
  radiusInverse = 1.0f / wheelRadius;
}

float VexaWheelCollider::perFrameRotation() const {
  // One rpm is 6 degrees per second. 10 rad/s is about 95.5 rpm or 573 degrees per second, so a
  // 0.02 s frame turns the wheel about 11.5 degrees.
  return currentAngularVelocity * RadToRpm * 6.0f * world().time().deltaTime();
}

Vector3 VexaWheelCollider::worldHitPos() const {
  // The mount is only filled in by the first UpdateWheel, so this falls back to the own transform
  // before then.
  const Engine::Transform& t = wheel ? wheel->transform() : transform();
  return t.position() - t.up() * (suspensionLength - currentSuspensionCompression + wheelRadius);
}

// The fixed step, not the frame time: forces and spin assume one UpdateWheel per physics step. It
// is also a divisor in the damper and the friction, so it must not be zero.
float VexaWheelCollider::stepLength() const { return world().time().fixedDeltaTime(); }

// --- update ---

void VexaWheelCollider::UpdateWheel() {
  if (!rigidBody) return;
  // The sweeps and force steps use the mount without a null check, so it has to be set before they
  // run.
  if (!wheel) wheel = &gameObject();

  const Engine::Quaternion mountRot = wheel->transform().rotation();
  wheelUp = mountRot * Vector3::up();
  wheelForward =
      Engine::Quaternion::angleAxis(currentSteeringAngle, wheelUp) * (mountRot * Vector3::forward());
  wheelRight = -Vector3::cross(wheelForward, wheelUp);

  // Must come before the sweep, which overwrites the compression; the damper needs the difference
  // between the two.
  prevSuspensionCompression = currentSuspensionCompression;
  prevFSpring = localForce.y;
  const bool wasGrounded = grounded;

  if (checkSuspensionContact()) {
    // Contact frame on the ground plane; wF keeps the length of the projection on purpose.
    wF = wheelForward - hitNormal * Vector3::dot(wheelForward, hitNormal);
    wR = Vector3::cross(hitNormal, wF);

    // Ground speed is taken relative to the body underneath, so a wheel resting on a moving
    // platform sees no slip from the platform's own motion.
    Vector3 v = rigidBody->getPointVelocity(hitPoint);
    if (hitCollider)
      if (Engine::Rigidbody* under = hitCollider->attachedRigidbody()) v -= under->getPointVelocity(hitPoint);
    const float speed = v.magnitude();
    const Vector3 u = v.normalized();
    localVelocity.z = speed * Vector3::dot(u, wF);
    localVelocity.x = speed * Vector3::dot(u, wR);
    localVelocity.y = speed * Vector3::dot(u, hitNormal);

    calcSpring();
    integrateForces();
    // Fires only on the step that regains ground, after the forces have been applied. The y
    // component is negative when the wheel moves into the ground.
    if (!wasGrounded && onImpactCallback) onImpactCallback(localVelocity);
  } else {
    integrateUngroundedTorques();
    clearGroundedState();
    // Unlike an explicit reset, leaving the ground leaves no normal at all.
    hitNormal = Vector3::zero();
  }
}

// Spin, slip and the previous tyre forces are left alone, so an airborne wheel keeps turning. With
// compression back at 0, the first contact step measures its damper speed from full extension:
// landing at 0.1 m in a 0.02 s step counts as 5 m/s.
void VexaWheelCollider::clearGroundedState() {
  grounded = false;
  prevSuspensionCompression = 0;
  prevFSpring = 0;
  currentSuspensionCompression = 0;
  vSpring = 0;
  fDamp = 0;
  localForce = Vector3::zero();
  hitNormal = Vector3::up();
  hitPoint = Vector3::zero();
  localVelocity = Vector3::zero();
  hitCollider = nullptr;
}

// --- ground contact ---

bool VexaWheelCollider::checkSuspensionContact() {
  if (useExtHitPoint) {
    // No distance test: a far point gives a negative compression and still counts.
    currentSuspensionCompression =
        suspensionLength + wheelRadius - (extHitPoint - wheel->transform().position()).magnitude();
    hitPoint = extHitPoint;
    hitNormal = extHitNorm;
    // An external point has no collider, so no ground velocity is subtracted and no reaction force
    // is applied.
    hitCollider = nullptr;
    grounded = true;
    return true;
  }
  switch (currentSweepType) {
    case VexaWheelSweepType::CAPSULE:
      return suspensionSweepCapsuleCast();
    case VexaWheelSweepType::SPHERE:
      return suspensionSweepSpherecast();
    default:
      return suspensionSweepRaycast();
  }
}

// Shared by the three sweeps, which all measure distance so that length plus radius means full
// extension. With length 1, radius 0.5 and distance 1.2 the compression is 0.3.
void VexaWheelCollider::acceptHit(float distance, const Vector3& point, const Vector3& normal,
                                  Engine::Collider* collider) {
  currentSuspensionCompression = suspensionLength + wheelRadius - distance;
  hitNormal = normal;
  hitCollider = collider;
  hitPoint = point;
  grounded = true;
}

bool VexaWheelCollider::suspensionSweepRaycast() {
  const Engine::Transform& t = wheel->transform();
  Engine::RaycastHit hit;
  if (!Engine::Physics::raycast(world(), t.position(), -t.up(), hit, suspensionLength + wheelRadius,
                                currentRaycastMask, Engine::QueryTriggers::Ignore)) {
    grounded = false;
    return false;
  }
  acceptHit(hit.distance, hit.point, hit.normal, hit.collider);
  return true;
}

bool VexaWheelCollider::suspensionSweepSpherecast() {
  const Engine::Transform& t = wheel->transform();
  const Vector3 up = t.up();
  Engine::RaycastHit hit;
  // Starts one radius above the mount, so a hit at distance r puts the wheel centre there.
  if (!Engine::Physics::sphereCast(world(), t.position() + up * wheelRadius, wheelRadius, -up, hit,
                                   wheelRadius + suspensionLength, currentRaycastMask,
                                   Engine::QueryTriggers::Ignore)) {
    grounded = false;
    return false;
  }
  acceptHit(hit.distance, hit.point, hit.normal, hit.collider);
  return true;
}

bool VexaWheelCollider::suspensionSweepCapsuleCast() {
  const Engine::Transform& t = wheel->transform();
  const Vector3 p = t.position();
  const Vector3 up = t.up();
  const Vector3 fwd = t.forward();
  const float r = wheelRadius;
  const float maxDistance = r + suspensionLength;
  // The lower front and rear quarters of the wheel circle, sharing the lowest point.
  const Vector3 inner = p + up * CapsuleRadius;
  // Outer end at wheel centre height, pulled in by the capsule radius so that its surface reaches
  // the wheel's front edge. For radius 0.5 that is 0.35 forward and 0.5 up, while the inner end
  // sits 0.15 up, so the lowest point starts at the mount.
  const Vector3 outer = fwd * (r - CapsuleRadius) + up * r;
  Engine::RaycastHit front, rear;
  const bool hitFront =
      Engine::Physics::capsuleCast(world(), p + outer, inner, CapsuleRadius, -up, front, maxDistance,
                                   currentRaycastMask, Engine::QueryTriggers::Ignore);
  const Vector3 outerRear = -fwd * (r - CapsuleRadius) + up * r;
  const bool hitRear =
      Engine::Physics::capsuleCast(world(), p + outerRear, inner, CapsuleRadius, -up, rear, maxDistance,
                                   currentRaycastMask, Engine::QueryTriggers::Ignore);
  // The result points into the two local hits, so it is valid only inside this function.
  const Engine::RaycastHit* h = closerCapsuleHit(hitFront, front, hitRear, rear);
  if (!h) {
    grounded = false;
    return false;
  }
  acceptHit(h->distance, h->point, h->normal, h->collider);
  return true;
}

const Engine::RaycastHit* VexaWheelCollider::closerCapsuleHit(bool hitFront, const Engine::RaycastHit& front,
                                                              bool hitRear, const Engine::RaycastHit& rear) {
  if (hitFront && hitRear) return front.distance < rear.distance ? &front : &rear;
  if (hitFront) return &front;
  if (hitRear) return &rear;
  return nullptr;
}

// --- suspension ---

void VexaWheelCollider::calcSpring() {
  const float c = currentSuspensionCompression;
  vSpring = (c - prevSuspensionCompression) / stepLength();
  // Positive while compressing, negative while extending. Moving from 0.19 to 0.20 in 0.02 s is
  // 0.5 m/s, which gives 1 N with damper 2; spring 10 adds 2 N at that compression, 3 N in total
  // without the progressive term.
  fDamp = vSpring * suspensionDamper;
  // The damper is added before the floor, so extension can pull the force to zero, never below.
  localForce.y =
      std::max(0.0f, fDamp + suspensionSpring * c + suspensionSpring * suspensionSpringExp * c * c);
}

// Returns a force along the ground that holds the wheel against sliding downhill. On upward-facing
// ground n and g oppose each other, so s is negative and turns the downhill direction d uphill.
// The sideways part always applies, scaled by grip; the forward part needs a brake stronger than
// the motor.
Vector3 VexaWheelCollider::calcAG(const Vector3& n, float springForce) const {
  const Vector3& g = gNorm;
  const float s = Vector3::dot(n, g) * springForce;
  // The part of the gravity direction in the ground plane (downhill).
  const Vector3 d = Vector3::cross(Vector3::cross(n, g), n);
  Vector3 result = wR * (s * Vector3::dot(d, wR)) * clamp01(currentSideFrictionCoef);
  const float vz = std::fabs(localVelocity.z);
  if (currentBrakeTorque > 0 && vz < 4.0f && std::fabs(currentMotorTorque) < currentBrakeTorque) {
    // Full hold up to 2 m/s, then a linear fade: 0.5 at 3 m/s and 0 at 4 m/s, so the hold does not
    // cut out abruptly.
    const float k = vz <= 2.0f ? 1.0f : 1.0f - 0.5f * (vz - 2.0f);
    result += wF * (s * Vector3::dot(d, wF)) * clamp01(currentFwdFrictionCoef) * k;
  }
  return result;
}

// --- tyre ---

void VexaWheelCollider::integrateForces() {
  calcFriction();

  // A force that flips direction from one step to the next is softened to damp jitter.
  float& fz = localForce.z;
  float& fx = localForce.x;
  // Both are references into localForce, so the softened values are what the getters report and
  // what the next step compares against. The wheel spin has already been updated with the
  // unsoftened force.
  if ((prevFLong < 0 && fz > 0) || (prevFLong > 0 && fz < 0)) fz *= 0.1f;
  if ((prevFLat < 0 && fx > 0) || (prevFLat > 0 && fx < 0)) fx *= 0.1f;

  const Engine::Transform& mount = wheel->transform();
  const Vector3 mountUp = mount.up();
  const float fy = localForce.y;
  const Vector3 suspension = suspensionNormalForce ? mountUp * fy : hitNormal * fy + calcAG(hitNormal, fy);
  const Vector3 force = suspension + wF * fz + wR * fx;

  Vector3 at = hitPoint;
  // With length 1, compression 0.2, radius 0.5 and offset 0.5, the force acts 0.65 m above the
  // contact. Raising the point shortens the lever arm that rolls the body.
  if (suspensionForceOffset > 0)
    at = hitPoint +
         mountUp * ((suspensionLength - currentSuspensionCompression + wheelRadius) * suspensionForceOffset);

  rigidBody->addForceAtPosition(force, at, Engine::ForceMode::Force);
  if (hitCollider)
    if (Engine::Rigidbody* under = hitCollider->attachedRigidbody())
      if (!under->isKinematic()) under->addForceAtPosition(-force, at, Engine::ForceMode::Force);

  prevFLong = fz;
  prevFLat = fx;
}

// Resistance and brake are each capped at the current spin, so they can stop the wheel but not
// reverse it.
void VexaWheelCollider::integrateUngroundedTorques() {
  const float dt = stepLength();
  float& w = currentAngularVelocity;
  w += currentMotorTorque * inertiaInverse * dt;
  if (w != 0)
    w -= std::min(std::fabs(w * rotationalResistanceCoefficient * inertiaInverse * dt), std::fabs(w)) *
         sign(w);
  if (w != 0) w -= std::min(std::fabs(w), currentBrakeTorque * inertiaInverse * dt) * sign(w);
}

void VexaWheelCollider::calcFriction() {
  switch (currentFrictionModel) {
    case VexaWheelFrictionType::PACEJKA:
      calcFrictionPacejka();
      break;
    case VexaWheelFrictionType::PHSYX:
      calcFrictionPhysx();
      break;
    default:
      calcFrictionStandard();
      break;
  }
}

void VexaWheelCollider::calcFrictionPacejka() { calcFrictionStandard(); }
void VexaWheelCollider::calcFrictionPhysx() { calcFrictionStandard(); }

// Spins the wheel by motor, resistance and brake, derives slip and grip from the result, then
// feeds the tyre's reaction back into the spin. Needs localForce.y from calcSpring and
// localVelocity from the contact frame.
void VexaWheelCollider::calcFrictionStandard() {
  const float dt = stepLength();
  const float r = wheelRadius;
  const float fy = localForce.y;
  const float vz = localVelocity.z;
  const float vx = localVelocity.x;
  float& w = currentAngularVelocity;

  w += currentMotorTorque * inertiaInverse * dt;
  if (w != 0) {
    // Rolling resistance can stop the wheel but not reverse it.
    const float a = fy * rollingResistanceCoefficient * r * inertiaInverse * dt;
    w -= std::min(a, std::fabs(w)) * sign(w);
  }
  if (w != 0) w -= w * rotationalResistanceCoefficient * radiusInverse * inertiaInverse * dt;

  const float brakeDelta = currentBrakeTorque * inertiaInverse * dt;  // spin the brake can take this step
  // Whatever brake is not used up here is kept for after the tyre force, which may try to turn the
  // wheel again. If the brake can take 1.6 rad/s and the spin is 1, then 0.6 is left.
  const float braked = std::min(std::fabs(w), brakeDelta);
  w -= braked * sign(w);
  vWheel = w * r;

  sLong = calcLongSlip(vz, vWheel);
  sLat = calcLatSlip(vz, vx);
  vWheelDelta = vWheel - vz;

  // The external spring force adds grip only; the suspension push on the body uses fy alone.
  const float load = fy + extSpringForce;
  const float fLongMax =
      load * fwdFrictionCurve.evaluate(sLong) * currentFwdFrictionCoef * currentSurfaceFrictionCoef;
  const float fLatMax =
      load * sideFrictionCurve.evaluate(sLat) * currentSideFrictionCoef * currentSurfaceFrictionCoef;
  // Fades with the sideways speed so a wheel at rest is not pushed sideways.
  float fx = -sign(vx) * std::min(fLatMax, load * std::fabs(vx));

  // The force that would bring the surface speed to the ground speed within one step.
  const float fNeed = radiusInverse * std::fabs(vWheelDelta * radiusInverse * currentMomentOfInertia) / dt;
  float fz = sign(vWheelDelta) * std::min(fNeed, fLongMax);

  // The tyre force acts back on the wheel: driving force slows it, and braking force from the
  // ground spins it up.
  const float wAfter = w - fz * r * inertiaInverse * dt;
  const float brakeLeft = brakeDelta - braked;
  if (std::fabs(wAfter) < brakeLeft) {
    // Locked: the tyre slides and adds braking force against the ground motion.
    w = 0;
    const float c = std::min(std::max(0.0f, std::fabs(fLongMax) - std::fabs(fz)),
                             std::max(0.0f, load * std::fabs(vz) - std::fabs(fz)));
    fz -= c * sign(vz);
  } else {
    w = wAfter - brakeLeft * sign(wAfter);
  }

  combinatorialFriction(fx, fz, localForce.x, localForce.z);
}

// Speed difference relative to the larger signed speed, capped at 1. Ground 10 and wheel 12 give
// 0.17; ground 10 and wheel 8 give 0.2.
float VexaWheelCollider::calcLongSlip(float vLong, float vWheel_) const {
  if (vLong == 0 && vWheel_ == 0) return 0.0f;
  const float hi = std::max(vLong, vWheel_);
  const float lo = std::min(vLong, vWheel_);
  if (hi == 0) return 1.0f;  // lo < 0: relative to a zero speed, full slip
  return clamp01((hi - lo) / std::fabs(hi));
}

// Slip angle as a fraction of 90 degrees: equal forward and sideways speeds are 45 degrees, so
// 0.5. The zero checks keep the division valid and make a wheel at rest report no slip.
float VexaWheelCollider::calcLatSlip(float vLong, float vLat) const {
  if (vLat == 0) return 0.0f;
  if (vLong == 0) return 1.0f;
  return std::fabs(std::atan(vLat / vLong)) * RadToDeg / 90.0f;
}

// Caps the combined force at the mean curve peak times the load, keeping its direction. Forces of
// 60 and 80 have length 100, so a cap of 50 scales them to 30 and 40. Since maxF is at least 0,
// the division only happens with a positive length.
void VexaWheelCollider::combinatorialFriction(float fLat, float fLong, float& combLat,
                                              float& combLong) const {
  // A negative load (a negative external spring force) allows no friction at all.
  const float maxF = std::max(
      0.0f, (fwdFrictionCurve.max() + sideFrictionCurve.max()) * 0.5f * (localForce.y + extSpringForce));
  const float len = std::sqrt(fLat * fLat + fLong * fLong);
  if (len > maxF) {
    combLat = maxF * fLat / len;
    combLong = maxF * fLong / len;
  } else {
    combLat = fLat;
    combLong = fLong;
  }
}

// --- debug ---

void VexaWheelCollider::drawDebug() {
  if (!grounded || !rigidBody) return;
  Engine::DebugDraw& dbg = world().debug();
  // Shifts the lines by that travel so they line up with where the body will be after the step.
  const Vector3 o = rigidBody->velocity() * stepLength();  // the body's travel over one step
  const Vector3 total = hitNormal * localForce.y + wR * localForce.x + wF * localForce.z;
  dbg.drawLine(hitPoint + o, hitPoint + total + o, Engine::Color::magenta());
  const Engine::Transform& mount = wheel ? wheel->transform() : transform();
  const Vector3 q = hitPoint + mount.up() * 0.1f;
  dbg.drawLine(q + o, q + wF * 10.0f + o, Engine::Color::blue());
  dbg.drawLine(q + o, q + wR * 10.0f + o, Engine::Color::red());
}

}  // namespace VexaWheel

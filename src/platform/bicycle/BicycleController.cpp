#include "platform/bicycle/BicycleController.h"

#include <algorithm>
#include <cmath>

#include "platform/bicycle/BicycleInput.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/splines/SplineWalker.h"

namespace Engine {

void BicycleController::setSpawnPose(const Vector3& p, float headingDeg) {
  spawnPos_ = p;
  spawnHeading_ = headingDeg;
  spawnSet_ = true;
}

void BicycleController::Start() {
  heading_ = transform().eulerAngles().y;
  if (!spawnSet_) setSpawnPose(transform().position(), heading_);
  if (auto* rb = getComponent<Rigidbody>()) rb->setFreezeRotation(true);
}

void BicycleController::fullRestart() {
  heading_ = spawnHeading_;
  pitch_ = lean_ = 0;
  reverse_ = false;
  auto& rb = require(getComponent<Rigidbody>(), "Rigidbody of the bicycle");
  rb.setPosition(spawnPos_);
  rb.setRotation(Quaternion::euler(0, heading_, 0));
  rb.setVelocity(Vector3::zero());
  rb.setAngularVelocity(Vector3::zero());
}

void BicycleController::restart() {
  pitch_ = lean_ = 0;
  auto& rb = require(getComponent<Rigidbody>(), "Rigidbody of the bicycle");
  rb.setPosition(rb.position() + Vector3::up() * 0.3f);
  rb.setRotation(Quaternion::euler(0, heading_, 0));
  rb.setVelocity(Vector3::zero());
  rb.setAngularVelocity(Vector3::zero());
}

bool BicycleController::carriedByWalker() const {
  const auto* walker = getComponent<SplineWalker>();
  return walker && walker->isActiveAndEnabled() && !walker->finished() && walker->spline();
}

void BicycleController::FixedUpdate() {
  auto& rb = require(getComponent<Rigidbody>(), "Rigidbody of the bicycle");
  BicycleInput* in = input;
  // A held restart key keeps its flag up: only the step it comes up on restarts. A request
  // made while frozen or carried is dropped, as before.
  const bool full = in && in->fullRestart(), again = in && in->restart();
  const bool fullRequested = full && !fullRestartWas_, againRequested = again && !restartWas_;
  fullRestartWas_ = full;
  restartWas_ = again;
  if (rb.isKinematic()) {
    forwardSpeed_ = 0;
    skidding_ = false;
    return;
  }
  if (carriedByWalker()) {
    heading_ = transform().eulerAngles().y;
    pitch_ = lean_ = 0;
    grounded_ = skidding_ = false;
    return;
  }
  if (fullRequested) return fullRestart();
  if (againRequested) return restart();

  const float dt = world().time().fixedDeltaTime();
  RaycastHit hit;
  const Vector3 pos = rb.position();
  grounded_ = Physics::raycast(world(), pos + Vector3::up() * 0.05f, Vector3::down(), hit,
                               contactRadius + groundProbe + 0.05f, groundMask, QueryTriggers::Ignore);
  groundNormal_ = grounded_ ? hit.normal : Vector3::up();

  Vector3 v = rb.velocity();
  const float speed = v.magnitude();

  const bool navigating = navigator && navigator->isActiveAndEnabled() && navigator->hasPath();
  float steer = in ? in->steer() + 0.3f * in->sideMassShift() : 0.0f;
  if (navigating) {
    const Vector3 to = navigator->steeringTarget() - pos;
    const float want = std::atan2(to.x, to.z) * Mathf::Rad2Deg;
    steer = Mathf::clamp(Mathf::deltaAngle(heading_, want) / 25.0f, -1.0f, 1.0f);
  }
  steer = Mathf::clamp(steer, -1.0f, 1.0f);

  const float pedal = grounded_ && in ? in->pedal() : 0.0f;
  if (grounded_) turnAlongWall(pos, v, pedal, steer, dt);
  const Vector3 fwd = Quaternion::euler(0, heading_, 0) * Vector3::forward();
  const Vector3 right = Quaternion::euler(0, heading_, 0) * Vector3::right();
  forwardSpeed_ = Vector3::dot(v, fwd);

  Vector3 force;
  if (grounded_) {
    if (pedal > 0) {
      const float torque = pedal > 0.9f ? 1.2f * pedallingPower : pedal * pedallingPower;
      float drive = torque * gearRatio / wheelRadius;
      if (reverse_) drive = -drive * reverseShare;
      if (navigating && forwardSpeed_ >= navigator->speed) drive = 0;
      force += fwd * drive;
    }
    skidding_ = in && in->rearBrake() && speed > 1.0f;
    if (in && in->rearBrake() && std::abs(forwardSpeed_) > 0.01f) {
      // Never more than stops the bicycle in this step.
      const float stop = std::abs(forwardSpeed_) * rb.mass() / dt;
      force -= fwd * (Mathf::sign(forwardSpeed_) * std::min(brakeForce, stop));
    }
    force -= v * (rollingResistance + airDrag * speed);
    // Tyres grip sideways: take most of the sideways slip out at once.
    const float side = Vector3::dot(v, right);
    v -= right * (side * sideGrip);
    rb.setVelocity(v);
    const float turn = steer * maxSteerRate * Mathf::clamp01(std::abs(forwardSpeed_) / 2.0f);
    heading_ = Mathf::repeat(heading_ + turn * Mathf::sign(forwardSpeed_) * dt, 360.0f);
    lean_ = Mathf::lerp(lean_, -steer * Mathf::clamp01(speed / 6.0f) * 18.0f, 5.0f * dt);
  } else {
    skidding_ = false;
    force -= v * (airDrag * speed);
    lean_ = Mathf::lerp(lean_, 0.0f, 2.0f * dt);
  }
  if (force.sqrMagnitude() > 0) rb.addForce(force, ForceMode::Force);
  applyPose(rb, dt);
}

void BicycleController::Update() {
  // Read once per rendered frame: a request written in a frame is seen exactly once whether that
  // frame runs no physics step or several, and a reader that writes it at every step of a frame
  // still toggles only once. Moving, the request is left for its writer to overwrite.
  BicycleInput* in = input;
  if (!in || !in->reverseRequested()) return;
  const auto* rb = getComponent<Rigidbody>();
  if (!rb || rb->isKinematic() || carriedByWalker()) return;
  if (rb->velocity().magnitude() < 0.1f) {
    reverse_ = !reverse_;
    in->clearReverse();
  }
}

bool BicycleController::turnAlongWall(const Vector3& pos, const Vector3& velocity, float pedal, float steer,
                                      float dt) {
  const Vector3 fwd = Quaternion::euler(0, heading_, 0) * Vector3::forward();
  // A sphere a little smaller than the body's, from just behind it to just ahead: it finds a
  // wall the body touches at all but the shallowest angles (a few degrees, where the sideways
  // grip hardly holds the bicycle back), and starts clear of the ground under it.
  constexpr float kBack = 0.1f, kAhead = 0.5f;
  RaycastHit hit;
  if (!Physics::sphereCast(world(), pos - fwd * kBack, contactRadius * 0.9f, fwd, hit, kBack + kAhead,
                           groundMask, QueryTriggers::Ignore))
    return false;
  Vector3 n{hit.normal.x, 0, hit.normal.z};
  if (n.magnitude() < 0.7f) return false;  // the slope of a ramp or a mound ahead, not a wall
  n = n.normalized();
  if (Vector3::dot(n, fwd) > 0) n = -n;  // facing the bicycle
  const bool pushed = pedal > 0 || Vector3::dot(velocity, n) < -0.5f;
  if (!pushed || -Vector3::dot(fwd, n) < 0.05f) return false;  // not heading into it
  // Of the wall's two directions, the one nearer the heading. Head-on (within kHeadOn of the
  // wall's normal) a bicycle stops against it, as against the end wall; steering then turns it
  // to the side steered to.
  constexpr float kHeadOn = 0.17f;  // sin 10 degrees
  Vector3 along = Vector3::cross(Vector3::up(), n);
  const Vector3 right = Quaternion::euler(0, heading_, 0) * Vector3::right();
  float choice = Vector3::dot(along, fwd);
  if (std::abs(choice) < kHeadOn) {
    if (std::abs(steer) < 0.2f) return false;
    choice = steer * Vector3::dot(along, right);
  }
  if (choice < 0) along = -along;
  const float want = std::atan2(along.x, along.z) * Mathf::Rad2Deg;
  const float turn = Mathf::clamp(Mathf::deltaAngle(heading_, want), -wallTurnRate * dt, wallTurnRate * dt);
  heading_ = Mathf::repeat(heading_ + turn, 360.0f);
  return true;
}

void BicycleController::applyPose(Rigidbody& rb, float dt) {
  // Pitch follows the ground under the wheels (nose up on a ramp is a negative pitch).
  float wantPitch = 0;
  if (grounded_) {
    const Vector3 fwd = Quaternion::euler(0, heading_, 0) * Vector3::forward();
    const Vector3 along = Vector3::projectOnPlane(fwd, groundNormal_).normalized();
    wantPitch = -std::asin(Mathf::clamp(along.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  } else if (input) {
    wantPitch = 15.0f * input->forwardMassShift();
  }
  pitch_ = Mathf::lerp(pitch_, wantPitch, 8.0f * dt);
  rb.setRotation(Quaternion::euler(pitch_, heading_, lean_));
  rb.setAngularVelocity(Vector3::zero());
}

void SkidMarks::Update() {
  BicycleController* b = bicycle ? bicycle : getComponent<BicycleController>();
  if (!b || !b->isSkidding()) {
    drawing_ = false;
    return;
  }
  const Vector3 p = b->transform().position() - Vector3::up() * b->contactRadius;
  if (drawing_ && !marks_.empty() && Vector3::distance(marks_.back().point, p) < minSpacing) return;
  // One allocation for the whole buffer; once full, dropping the oldest keeps the capacity.
  const size_t room = static_cast<size_t>(std::max(maxPoints, 1));
  if (marks_.capacity() < room) marks_.reserve(room);
  if (static_cast<int>(marks_.size()) >= maxPoints && !marks_.empty()) marks_.erase(marks_.begin());
  marks_.push_back({p, b->groundNormal(), !drawing_});
  drawing_ = true;
}

}  // namespace Engine

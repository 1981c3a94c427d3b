/*
 * Each running Update() turns speed into a share of the spline's world length, poses the body or
 * else the transform there, and at the end runs the listeners.
 */
#include "platform/splines/SplineWalker.h"

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"
#include "platform/splines/BezierSpline.h"

namespace Engine {

void SplineWalker::setNormalizedT(float t) {
  t_ = Mathf::clamp01(t);
  if (t_ < 1) finished_ = false;
}

void SplineWalker::Update() {
  if (!spline_ || finished_) return;
  const float len = spline_->length();
  const float dt = world().time().deltaTime();
  // At 8 m/s over 20 m, a 0.5 s frame adds 0.2; a spline without length ends at once.
  t_ = len > 0 ? Mathf::clamp01(t_ + speed * dt / len) : 1.0f;
  const Vector3 p = spline_->positionAt(t_);
  const Vector3 dir = spline_->directionAt(t_);
  const Quaternion q = dir.sqrMagnitude() > 0 ? Quaternion::lookRotation(dir) : transform().rotation();
  if (auto* rb = getComponent<Rigidbody>()) {
    rb->setPosition(p);
    rb->setRotation(q);
    if (!rb->isKinematic()) {
      rb->setVelocity(dir * speed);
      rb->setAngularVelocity(Vector3::zero());
    }
  } else {
    transform().setPositionAndRotation(p, q);
  }
  if (t_ >= 1) {
    // Set before the listeners run, so one that calls setNormalizedT(0) starts a new walk.
    finished_ = true;
    auto listeners = onEnd_;  // a listener may add others or disable this walker
    for (auto& f : listeners) f();
  }
}

}  // namespace Engine

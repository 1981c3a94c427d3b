/*
 * Each frame the brain picks the live camera, updates every enabled virtual camera, then copies
 * the live pose to its own transform. The pick comes first, so a change is known in time to snap
 * the new camera.
 */
#include "platform/vcam/VirtualCamera.h"

#include <cmath>

#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"

namespace Engine {

void VirtualCamera::updatePose(float dt, bool snap) {
  Transform& self = transform();
  if (follow) {
    // Dropping y keeps the offset level when the target pitches; a vertical forward leaves no
    // heading, hence the identity fallback.
    const Vector3 flat{follow->forward().x, 0, follow->forward().z};
    const Quaternion heading =
        flat.sqrMagnitude() > 1e-8f ? Quaternion::lookRotation(flat) : Quaternion::identity();
    const Vector3 wanted = follow->position() + heading * followOffset;
    // Exponential decay keeps the approach independent of step size: damping 4 over 0.1 s closes
    // about 33% of the gap.
    const float k = snap || !placed_ || damping <= 0 ? 1.0f : 1.0f - std::exp(-damping * dt);
    self.setPosition(Vector3::lerp(self.position(), wanted, k));
  }
  placed_ = true;
  if (Transform* aim = lookAt ? lookAt : follow) {
    const Vector3 dir = aim->position() + lookOffset - self.position();
    if (dir.sqrMagnitude() > 1e-8f) self.setRotation(Quaternion::lookRotation(dir));
  }
}

VirtualCamera* CameraBrain::pickLive() const {
  VirtualCamera* best = nullptr;
  for (VirtualCamera* v : world().findObjectsOfType<VirtualCamera>())
    if (v->enabled() && (!best || v->priority() > best->priority())) best = v;
  return best;
}

void CameraBrain::LateUpdate() {
  VirtualCamera* v = pickLive();
  const bool cut = v != live_;
  // Stored even when null, so the next camera to go live counts as a cut.
  live_ = v;
  if (!v) return;
  // Every virtual camera keeps tracking, so a switch cuts to a settled view.
  const float dt = world().time().deltaTime();
  for (VirtualCamera* other : world().findObjectsOfType<VirtualCamera>())
    if (other->enabled()) other->updatePose(dt, false);
  if (cut) v->updatePose(dt, true);
  transform().setPositionAndRotation(v->transform().position(), v->transform().rotation());
  if (auto* cam = getComponent<Camera>()) cam->fieldOfView = v->fieldOfView;
}

}  // namespace Engine

/*
 * Builds a road frame in two steps, because the forward axis needs the next frame's position:
 * FromLocation stores the positions, then Finalize derives axes, box and matrices.
 */
#include "race/track/Frame.h"

namespace Ostrel {

using Engine::Vector3;

Frame Frame::FromLocation(const ISplineLocation& loc) {
  Frame f;
  f.index_ = loc.Index();
  f.position_ = loc.Position();
  f.rotation_ = Engine::Quaternion{0, 0, 0, 0};
  for (auto* m : {&f.matrix_, &f.inverse_})
    for (auto& row : m->m)
      for (float& v : row) v = 0;
  return f;
}

void Frame::Finalize(const Vector3& orthogonal, const Frame& next) {
  const Vector3 delta = next.position_ - position_;
  bounds_ = {position_, Vector3(orthogonal.magnitude(), 0, delta.magnitude()) * 0.5f};
  forward_ = delta.normalized();
  right_ = orthogonal.normalized();
  // Zero when the edge-to-edge vector is parallel to forward, which buildTrack rejects.
  up_ = Vector3::cross(forward_, right_).normalized();
  rotation_ = Engine::Quaternion::lookRotation(forward_, up_);
  matrix_ = Engine::Matrix4x4::TRS(position_, rotation_, Vector3::one());
  inverse_ = matrix_.inverse();
}

}  // namespace Ostrel

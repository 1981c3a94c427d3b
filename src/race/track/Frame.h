// One cross-section of the road as a local frame on the centre line. Local axes: x towards the
// inner edge (made square to the road), y up from the road's plane, z along the road; so a
// local position reads (lateral offset, height, distance along the road).
#pragma once

#include "platform/core/Math.h"
#include "race/track/Spline.h"

namespace Ostrel {

// Axis-aligned box given by its centre and half sizes.
struct FrameBounds {
  Engine::Vector3 center;
  Engine::Vector3 extents;
  Engine::Vector3 size() const { return extents * 2.0f; }
};

class Frame final : public ISplineLocation {
 public:
  Frame() = default;
  // Index and position from `loc`; everything else zero until Finalize.
  static Frame FromLocation(const ISplineLocation& loc);

  int Index() const override { return index_; }
  void setIndex(int i) { index_ = i; }
  Engine::Vector3 Position() const override { return position_; }
  void setPosition(const Engine::Vector3& p) { position_ = p; }

  // Unit, from the outer edge towards the inner edge.
  const Engine::Vector3& Right() const { return right_; }
  // Unit, Forward x Right.
  const Engine::Vector3& Up() const { return up_; }
  // Unit, towards the next frame's position.
  const Engine::Vector3& Forward() const { return forward_; }
  // Centre Position; extents half of (road width, 0, distance to the next frame) in metres.
  const FrameBounds& Bounds() const { return bounds_; }
  const Engine::Quaternion& Rotation() const { return rotation_; }
  // Local-to-world: translation Position, rotation Rotation, unit scale.
  const Engine::Matrix4x4& Matrix() const { return matrix_; }

  // Completes the frame from the edge-to-edge vector (inner minus outer) and the next frame,
  // of which only the position is read.
  void Finalize(const Engine::Vector3& orthogonal, const Frame& next);

  Engine::Vector3 LocalPosition(const Engine::Vector3& worldPosition) const {
    return inverse_.multiplyPoint(worldPosition);
  }
  Engine::Vector3 WorldPosition(const Engine::Vector3& localPosition) const {
    return matrix_.multiplyPoint(localPosition);
  }

 private:
  int index_ = 0;
  Engine::Vector3 position_;
  Engine::Vector3 right_;
  Engine::Vector3 up_;
  Engine::Vector3 forward_;
  FrameBounds bounds_;
  Engine::Quaternion rotation_;
  Engine::Matrix4x4 matrix_;
  // Inverse of matrix_, kept because every tracking update needs it.
  Engine::Matrix4x4 inverse_;
};

}  // namespace Ostrel

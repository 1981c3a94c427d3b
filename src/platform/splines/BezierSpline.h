// A chain of cubic Bezier segments in its object's local space: points 0..3 are the first
// segment, 3..6 the second, and so on (3n + 1 points for n segments). Positions along it are
// normalised: 0 at the first point, 1 at the last, spread evenly by arc length.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace Engine {

class BezierSpline : public Component {
 public:
  // ConfigError unless there are 3n + 1 points with n >= 1.
  void setPoints(std::vector<Vector3> localPoints);
  const std::vector<Vector3>& points() const { return points_; }
  int segmentCount() const { return points_.size() < 4 ? 0 : static_cast<int>((points_.size() - 1) / 3); }
  // World position and unit direction at normalised arc length t (clamped to 0..1).
  Vector3 positionAt(float t) const;
  Vector3 directionAt(float t) const;
  // World length, metres.
  float length() const;
  OSTREL_CLONEABLE(BezierSpline)

 private:
  // Segment-local parameter for an arc-length fraction.
  void locate(float t, int& segment, float& u) const;
  Vector3 localPoint(int segment, float u) const;
  Vector3 localTangent(int segment, float u) const;
  void buildTable() const;

  std::vector<Vector3> points_;
  mutable std::vector<float> arc_;  // cumulative local length at each table sample
  mutable float localLength_ = 0;
  static constexpr int kSamplesPerSegment = 32;
};

}  // namespace Engine

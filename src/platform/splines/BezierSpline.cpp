/*
 * Evaluates a chain of cubic curves by distance travelled rather than by raw curve parameter. The
 * first query after setPoints() samples the chain into a table of cumulative lengths; locate()
 * searches it to turn a fraction into a segment and parameter, and the point or tangent there is
 * taken to world space. The table holds local lengths, so moving or scaling the object leaves it
 * valid.
 */
#include "platform/splines/BezierSpline.h"

#include <algorithm>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"

namespace Engine {

void BezierSpline::setPoints(std::vector<Vector3> p) {
  if (p.size() < 4 || (p.size() - 1) % 3 != 0)
    throw ConfigError("a Bezier spline needs 3n + 1 points, got " + std::to_string(p.size()));
  points_ = std::move(p);
  arc_.clear();
}

Vector3 BezierSpline::localPoint(int s, float u) const {
  const Vector3 &a = points_[3 * s], &b = points_[3 * s + 1], &c = points_[3 * s + 2],
                &d = points_[3 * s + 3];
  const float v = 1 - u;
  return a * (v * v * v) + b * (3 * v * v * u) + c * (3 * v * u * u) + d * (u * u * u);
}

Vector3 BezierSpline::localTangent(int s, float u) const {
  const Vector3 &a = points_[3 * s], &b = points_[3 * s + 1], &c = points_[3 * s + 2],
                &d = points_[3 * s + 3];
  const float v = 1 - u;
  return (b - a) * (3 * v * v) + (c - b) * (6 * v * u) + (d - c) * (3 * u * u);
}

void BezierSpline::buildTable() const {
  require(segmentCount() > 0 ? this : nullptr, "Bezier spline points");
  const int n = segmentCount() * kSamplesPerSegment;
  arc_.assign(static_cast<size_t>(n) + 1, 0.0f);
  Vector3 prev = localPoint(0, 0);
  for (int i = 1; i <= n; ++i) {
    // Using i - 1 puts a joint at the end of the earlier segment: sample 32 is segment 0 at u = 1,
    // sample 33 is segment 1 at u = 1/32.
    const int s = std::min((i - 1) / kSamplesPerSegment, segmentCount() - 1);
    const float u = static_cast<float>(i - s * kSamplesPerSegment) / kSamplesPerSegment;
    const Vector3 p = localPoint(s, u);
    arc_[static_cast<size_t>(i)] = arc_[static_cast<size_t>(i - 1)] + Vector3::distance(prev, p);
    prev = p;
  }
  localLength_ = arc_.back();
}

void BezierSpline::locate(float t, int& segment, float& u) const {
  if (arc_.empty()) buildTable();
  t = Mathf::clamp01(t);
  const float want = t * localLength_;
  auto it = std::lower_bound(arc_.begin(), arc_.end(), want);
  // At least 1 so that entry i - 1 exists, since t = 0 finds entry 0.
  size_t i = static_cast<size_t>(std::max<long>(1, it - arc_.begin()));
  i = std::min(i, arc_.size() - 1);
  const float span = arc_[i] - arc_[i - 1];
  const float f = span > 0 ? (want - arc_[i - 1]) / span : 0.0f;
  const float sample = static_cast<float>(i - 1) + Mathf::clamp01(f);
  // With two segments, sample 32 gives segment 1 at u = 0, and the last sample, 64, is held to
  // segment 1 at u = 1.
  segment = std::min(static_cast<int>(sample) / kSamplesPerSegment, segmentCount() - 1);
  u = Mathf::clamp01(sample / kSamplesPerSegment - static_cast<float>(segment));
}

Vector3 BezierSpline::positionAt(float t) const {
  int s;
  float u;
  locate(t, s, u);
  return transform().transformPoint(localPoint(s, u));
}

Vector3 BezierSpline::directionAt(float t) const {
  int s;
  float u;
  locate(t, s, u);
  return transform().transformDirection(localTangent(s, u)).normalized();
}

float BezierSpline::length() const {
  if (arc_.empty()) buildTable();
  const Vector3 sc = transform().lossyScale();
  // The local length is multiplied by the mean of the axis scales: (1, 2, 3) doubles it.
  return localLength_ * (std::abs(sc.x) + std::abs(sc.y) + std::abs(sc.z)) / 3.0f;
}

}  // namespace Engine

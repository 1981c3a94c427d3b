/*
 * Samples a closed curve through its control points, then looks up samples by index or by
 * closeness to a position. GenerateSplinePoints has to run first, as lookups use the stored
 * samples. GetClosestPoint tests the seed and its successor before BinSearch halves a window
 * around the seed.
 */
#include "race/track/Spline.h"

#include <string>

#include "platform/core/ConfigError.h"

namespace Ostrel {

using Engine::Vector3;

Spline::Spline(int resolution) : resolution_(resolution) {}

void Spline::GenerateSplinePoints() {
  const int n = static_cast<int>(controlPoints_.size());
  const int r = resolution_;
  if (r < 0) throw Engine::ConfigError("spline resolution " + std::to_string(r) + " is negative");
  count_ = n * r;
  splinePoints_.assign(static_cast<size_t>(count_), Point{});
  if (n < 1) return;

  // Infinite at resolution 0, where the sample loop below never runs.
  const float step = 1.0f / static_cast<float>(r);
  for (int c = 0; c < n; ++c) {
    // Neighbours wrap around the loop: with 5 points, the segment starting at 4 uses 3, 0 and 1.
    const Vector3& previous = controlPoints_[(c + n - 1) % n];
    const Vector3& start = controlPoints_[c];
    const Vector3& end = controlPoints_[c == n - 1 ? 0 : c + 1];
    const Vector3& after = controlPoints_[(c + 2) % n];
    // Half the chord between a point's two neighbours, so adjoining segments agree on the tangent
    // where they meet.
    const Vector3 tanPoint1 = (end - previous) * 0.5f;
    const Vector3 tanPoint2 = (after - start) * 0.5f;
    for (int i = 0; i < r; ++i) {
      // t stops short of 1 because the end point is the next segment's first sample.
      const float t = step * static_cast<float>(i);
      Point sample = Evaluate(start, end, tanPoint1, tanPoint2, t);
      sample.index_ = c * r + i;
      splinePoints_[static_cast<size_t>(sample.index_)] = sample;
    }
  }
}

const Spline::Point& Spline::GetPoint(int index) const {
  if (count_ <= 0)
    throw Engine::ConfigError("spline has no samples (GetPoint " + std::to_string(index) + ")");
  if (index < -count_)
    throw Engine::ConfigError("spline index " + std::to_string(index) + " is below -" +
                              std::to_string(count_));
  return splinePoints_[static_cast<size_t>(Engine::Mathf::wrapIndex(index, count_))];
}

const Spline::Point& Spline::GetClosestPoint(const Vector3& pos, int seedIndex) const {
  if (IsClosestIndex(pos, seedIndex)) return GetPoint(seedIndex);
  if (IsClosestIndex(pos, seedIndex + 1)) return GetPoint(seedIndex + 1);
  // The window may start below zero: seed 0 with a reach of 10 gives -10, which GetPoint accepts
  // only from 10 samples up.
  return GetPoint(BinSearch(pos, seedIndex - searchIncr, seedIndex + searchIncr));
}

bool Spline::IsClosestIndex(const Vector3& pos, int index) const {
  // Strict on both sides: a tie with a neighbour counts as not closest.
  const float d = sqrDistance(pos, index);
  return d < sqrDistance(pos, index - 1) && d < sqrDistance(pos, index + 1);
}

// Indices stay unwrapped here, so max - min remains the true width even when the window crosses
// the start of the loop.
int Spline::BinSearch(const Vector3& pos, int min, int max) const {
  // Iterative form of the halving: each round keeps the half whose end is nearer (a tie keeps
  // the upper half), so it ends after at most six rounds from a width of 20.
  for (;;) {
    const float dMin = sqrDistance(pos, min);
    const float dMax = sqrDistance(pos, max);
    if (max - min <= 1) return dMin < dMax ? min : max;
    const int mid = min + (max - min) / 2;
    if (dMin < dMax)
      max = mid;
    else
      min = mid;
  }
}

Spline::Point Spline::Evaluate(const Vector3& start, const Vector3& end, const Vector3& tanPoint1,
                               const Vector3& tanPoint2, float t) {
  return Point(CalculatePosition(start, end, tanPoint1, tanPoint2, t),
               CalculateTangent(start, end, tanPoint1, tanPoint2, t));
}

Vector3 Spline::CalculatePosition(const Vector3& start, const Vector3& end, const Vector3& tanPoint1,
                                  const Vector3& tanPoint2, float t) {
  const float t2 = t * t, t3 = t2 * t;
  return start * (2 * t3 - 3 * t2 + 1) + tanPoint1 * (t3 - 2 * t2 + t) + end * (-2 * t3 + 3 * t2) +
         tanPoint2 * (t3 - t2);
}

// Derivative in t of the blend in CalculatePosition, so the two sets of weights must change
// together.
Vector3 Spline::CalculateTangent(const Vector3& start, const Vector3& end, const Vector3& tanPoint1,
                                 const Vector3& tanPoint2, float t) {
  const float t2 = t * t;
  const Vector3 derivative = start * (6 * t2 - 6 * t) + tanPoint1 * (3 * t2 - 4 * t + 1) +
                             end * (6 * t - 6 * t2) + tanPoint2 * (3 * t2 - 2 * t);
  return derivative.normalized();
}

}  // namespace Ostrel

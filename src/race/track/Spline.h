// Closed uniform Catmull-Rom curve through control points, sampled once into a fixed array.
// The road uses one sample per control point and asks it for the sample nearest to a vehicle,
// starting from the vehicle's last known index; that search has a fixed cost and allocates
// nothing, so re-locating every rider at every decision is as cheap on a long road as on a
// short one.
#pragma once

#include <vector>

#include "platform/core/Math.h"

namespace Ostrel {

// Anything that has a place on a spline: a sample index and a world position.
class ISplineLocation {
 public:
  virtual ~ISplineLocation() = default;
  virtual int Index() const = 0;
  virtual Engine::Vector3 Position() const = 0;
};

class Spline {
 public:
  // One sample of the curve. Owned by the spline's array; callers only read it.
  class Point final : public ISplineLocation {
   public:
    Point() = default;
    Point(const Engine::Vector3& position, const Engine::Vector3& tangent)
        : position_(position), tangent_(tangent) {}
    Engine::Vector3 Position() const override { return position_; }
    // Unit direction of the curve; zero where the curve does not move.
    Engine::Vector3 Tangent() const { return tangent_; }
    int Index() const override { return index_; }

   private:
    friend class Spline;
    Engine::Vector3 position_;
    Engine::Vector3 tangent_;
    int index_ = 0;
  };

  // Half width, in samples, of the closest-sample search window.
  static constexpr int searchIncr = 10;

  // Samples per segment.
  explicit Spline(int resolution);

  int Count() const { return count_; }
  int resolution() const { return resolution_; }
  const std::vector<Point>& splinePoints() const { return splinePoints_; }
  const std::vector<Engine::Vector3>& controlPoints() const { return controlPoints_; }

  void AddControlPoint(const Engine::Vector3& p) { controlPoints_.push_back(p); }
  // (Re)builds the samples from the current control points: sample c * resolution is control
  // point c. A negative resolution is a ConfigError.
  void GenerateSplinePoints();

  // Sample at `index`, wrapped around the loop: valid from -Count upward. Anything else, or an
  // empty spline, is a ConfigError rather than an out-of-bounds read.
  const Point& GetPoint(int index) const;
  // Sample nearest to `pos` within searchIncr samples of `seedIndex`; the result never lies
  // outside that window.
  const Point& GetClosestPoint(const Engine::Vector3& pos, int seedIndex) const;

  // One segment of the cubic Hermite form, t in [0, 1); the new point's Index is 0.
  static Point Evaluate(const Engine::Vector3& start, const Engine::Vector3& end,
                        const Engine::Vector3& tanPoint1, const Engine::Vector3& tanPoint2, float t);
  static Engine::Vector3 CalculatePosition(const Engine::Vector3& start, const Engine::Vector3& end,
                                           const Engine::Vector3& tanPoint1, const Engine::Vector3& tanPoint2,
                                           float t);
  static Engine::Vector3 CalculateTangent(const Engine::Vector3& start, const Engine::Vector3& end,
                                          const Engine::Vector3& tanPoint1, const Engine::Vector3& tanPoint2,
                                          float t);

 private:
  friend struct SplineTestAccess;
  float sqrDistance(const Engine::Vector3& pos, int index) const {
    return (GetPoint(index).Position() - pos).sqrMagnitude();
  }
  // True only when sample `index` is strictly nearer to `pos` than both neighbours.
  bool IsClosestIndex(const Engine::Vector3& pos, int index) const;
  // Narrows min..max to one index by comparing only the window's two ends.
  int BinSearch(const Engine::Vector3& pos, int min, int max) const;

  int count_ = 0;
  int resolution_;
  std::vector<Point> splinePoints_;
  std::vector<Engine::Vector3> controlPoints_;
};

}  // namespace Ostrel

// Carries its object along a BezierSpline at `speed` metres per second while enabled, facing
// along the spline. A body on the object is moved with it and given the spline's velocity,
// so it flies on with that momentum when the walk ends. At the end (position 1) the walker
// stops and runs its end listeners once per walk.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/Component.h"

namespace Engine {

class BezierSpline;

class SplineWalker : public Component {
 public:
  float speed = 8.0f;  // m/s along the spline

  BezierSpline* spline() const { return spline_; }
  void setSpline(BezierSpline* s) { spline_ = s; }
  // Normalised position along the spline, 0..1 (clamped).
  float normalizedT() const { return t_; }
  void setNormalizedT(float t);
  bool finished() const { return finished_; }
  void addEndListener(std::function<void()> f) { onEnd_.push_back(std::move(f)); }

  void Update() override;
  OSTREL_CLONEABLE(SplineWalker)

 private:
  BezierSpline* spline_ = nullptr;
  float t_ = 0;
  bool finished_ = false;
  std::vector<std::function<void()>> onEnd_;
};

}  // namespace Engine

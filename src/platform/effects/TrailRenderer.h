// A trail left behind a moving object while it emits: world points that fade after `time`
// seconds. Pure data; the viewer draws the points as a ribbon.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"
#include "platform/core/World.h"

namespace Engine {

class TrailRenderer : public Component {
 public:
  float time = 0.6f;               // s a point lives
  float minVertexDistance = 0.2f;  // m between points
  float width = 0.15f;             // m
  Color color{1.0f, 0.8f, 0.2f, 0.8f};

  bool emitting() const { return emitting_; }
  void setEmitting(bool on) { emitting_ = on; }
  struct Point {
    Vector3 position;
    double born;
  };
  const std::vector<Point>& points() const { return points_; }
  void clear() { points_.clear(); }

  void Update() override {
    const double now = world().time().time();
    std::erase_if(points_, [&](const Point& p) { return now - p.born > time; });
    if (!emitting_) return;
    const Vector3 here = transform().position();
    if (points_.empty() || Vector3::distance(points_.back().position, here) >= minVertexDistance)
      points_.push_back({here, now});
  }
  OSTREL_CLONEABLE(TrailRenderer)

 private:
  bool emitting_ = false;
  std::vector<Point> points_;
};

}  // namespace Engine

// Coloured debug lines for the viewer. Off by default: then drawing costs a branch and
// allocates nothing.
#pragma once

#include <vector>

#include "platform/core/Math.h"

namespace Engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color magenta() { return {1, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
};

class DebugDraw {
 public:
  struct Line {
    Vector3 from, to;
    Color color;
    double until;  // game time after which the line goes
  };
  bool enabled() const { return enabled_; }
  void setEnabled(bool on) {
    enabled_ = on;
    if (on) lines_.reserve(4096);
  }
  void drawLine(const Vector3& from, const Vector3& to, const Color& c, float duration = 0) {
    if (!enabled_) return;
    lines_.push_back({from, to, c, now_ + duration});
  }
  void drawRay(const Vector3& from, const Vector3& dir, const Color& c, float duration = 0) {
    drawLine(from, from + dir, c, duration);
  }
  const std::vector<Line>& lines() const { return lines_; }
  // Drops lines whose time is over; called by the world once per frame.
  void expire(double now);

 private:
  bool enabled_ = false;
  double now_ = 0;
  std::vector<Line> lines_;
};

}  // namespace Engine

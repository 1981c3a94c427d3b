// Wire shapes drawn with debug lines, for the traffic's viewer drawing.
#pragma once

#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace traffic {

// Three great circles around the centre, in 16 segments each.
inline void drawWireSphere(Engine::DebugDraw& draw, const Engine::Vector3& c, float r,
                           const Engine::Color& color) {
  if (!draw.enabled()) return;
  constexpr int Segments = 16;
  for (int axis = 0; axis < 3; ++axis) {
    Engine::Vector3 prev;
    for (int i = 0; i <= Segments; ++i) {
      const float a = 2 * Engine::Mathf::PI * static_cast<float>(i) / Segments;
      const float s = std::sin(a) * r, k = std::cos(a) * r;
      const Engine::Vector3 p = axis == 0   ? Engine::Vector3{0, s, k}
                                : axis == 1 ? Engine::Vector3{s, 0, k}
                                            : Engine::Vector3{s, k, 0};
      if (i > 0) draw.drawLine(c + prev, c + p, color);
      prev = p;
    }
  }
}

}  // namespace traffic

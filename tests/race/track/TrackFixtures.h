// Small roads for the track tests: a 20 m square loop whose straight cross-sections are square
// to the road, and a circle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "race/track/Road.h"

namespace Ostrel::testing {

using Engine::Vector3;

inline std::string toJson(const Road::VertexData& d) {
  std::ostringstream out;
  out.precision(9);
  auto arr = [&](const char* name, const std::vector<Vector3>& v) {
    out << '"' << name << "\":[";
    for (size_t i = 0; i < v.size(); ++i)
      out << (i ? "," : "") << "{\"x\":" << v[i].x << ",\"y\":" << v[i].y << ",\"z\":" << v[i].z << "}";
    out << "]";
  };
  out << "{";
  arr("innerVertices", d.innerVertices);
  out << ",";
  arr("outerVertices", d.outerVertices);
  out << "}";
  return out.str();
}

// Square loop, side 20 m, a cross-section every 2 m, road 10 m wide, running clockwise seen from
// above (inner edge on the right). Side one runs along +z at x = 0: frames 1..9 are square to the
// road with Right = +x. `reversed` lists the cross-sections in the opposite order.
inline Road::VertexData squareRoad(bool reversed = false) {
  Road::VertexData d;
  const Vector3 corners[4] = {{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 0}};
  for (int side = 0; side < 4; ++side) {
    const Vector3 a = corners[side], b = corners[(side + 1) % 4];
    const Vector3 dir = (b - a) / 20.0f;
    const Vector3 right(dir.z, 0, -dir.x);  // right of travel
    const Vector3 prevDir = (a - corners[(side + 3) % 4]) / 20.0f;
    const Vector3 prevRight(prevDir.z, 0, -prevDir.x);
    for (int k = 0; k < 10; ++k) {
      const Vector3 c = a + dir * (2.0f * static_cast<float>(k));
      // Mitred at the corners, square elsewhere.
      const Vector3 off = k == 0 ? (right + prevRight) * 5.0f : right * 5.0f;
      d.innerVertices.push_back(c + off);
      d.outerVertices.push_back(c - off);
    }
  }
  if (reversed) {
    std::reverse(d.innerVertices.begin(), d.innerVertices.end());
    std::reverse(d.outerVertices.begin(), d.outerVertices.end());
  }
  return d;
}

// Circle of n cross-sections about the origin, clockwise seen from above, inner edge inside.
inline Road::VertexData circleRoad(int n, float radius = 100.0f, float width = 10.0f) {
  Road::VertexData d;
  for (int i = 0; i < n; ++i) {
    const float t = 2.0f * Engine::Mathf::PI * static_cast<float>(i) / static_cast<float>(n);
    const Vector3 dir(std::sin(t), 0, std::cos(t));
    d.innerVertices.push_back(dir * (radius - width / 2));
    d.outerVertices.push_back(dir * (radius + width / 2));
  }
  return d;
}

inline ::testing::AssertionResult near(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
  if ((a - b).magnitude() <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}

}  // namespace Ostrel::testing

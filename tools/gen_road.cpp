// Generates the race's default road: a smooth closed loop with bends of varying radius, gentle
// elevation and a road 8-10 m wide, written as vertex data (one inner and one outer edge vertex
// per cross-section, a cross-section every ~1.5 m). The loop runs clockwise seen from above, so
// the inner edge lies to the right of the direction of travel and every frame's Up points up.
//
//   gen_road [--out assets/roads/default_road.json] [--spacing 1.5]
//
// The output is checked by the same reader the game uses before it is written.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "race/track/Road.h"

namespace {

using Engine::Vector3;
using Ostrel::Road;
constexpr double TwoPi = 6.283185307179586;

struct Shape {
  double radius = 380;  // mean distance of the centre line from the loop's middle, m
  // Harmonics of the distance: amplitude (fraction of the radius) and phase per wave number.
  struct Wave {
    int k;
    double amplitude, phase;
  };
  std::vector<Wave> waves = {{2, 0.13, 0.4}, {3, 0.07, 2.1}, {5, 0.025, 4.0}};
  // Local bumps of the distance that make the tighter bends: angle (rad), height (m), width (rad).
  struct Bump {
    double at, height, width;
  };
  std::vector<Bump> bumps = {
      {0.9, 22, 0.17}, {2.2, -28, 0.24}, {3.4, 14, 0.14}, {4.6, -18, 0.16}, {5.6, 32, 0.28}};
  // Elevation waves in metres.
  std::vector<Wave> hills = {{2, 4.0, 0.5}, {3, 2.5, 2.0}, {5, 0.8, 3.3}};
  double meanWidth = 9.0, widthSwing = 0.8;  // m
};

// Centre line at angle t (radians), clockwise seen from above: x = r sin t, z = r cos t.
Vector3 centre(const Shape& s, double t) {
  double r = s.radius;
  for (const auto& w : s.waves) r += s.radius * w.amplitude * std::cos(w.k * t + w.phase);
  for (const auto& b : s.bumps) {
    const double d = std::remainder(t - b.at, TwoPi);  // wrapped, so the loop stays smooth
    r += b.height * std::exp(-(d * d) / (b.width * b.width));
  }
  double y = 0;
  for (const auto& h : s.hills) y += h.amplitude * std::sin(h.k * t + h.phase);
  return {static_cast<float>(r * std::sin(t)), static_cast<float>(y), static_cast<float>(r * std::cos(t))};
}

struct Stats {
  int crossSections = 0;
  double length = 0, minSpacing = 1e9, maxSpacing = 0, minRadius = 1e9, maxRadius = 0;
  double minWidth = 1e9, maxWidth = 0, minY = 1e9, maxY = -1e9, maxGrade = 0, minSeparation = 1e9;
};

Road::VertexData generate(const Shape& s, double spacing, Stats& st) {
  // Dense samples for the arc length, then cross-sections at equal distances along it.
  const int dense = 400000;
  std::vector<double> arc(dense + 1, 0.0);
  Vector3 prev = centre(s, 0);
  for (int i = 1; i <= dense; ++i) {
    const Vector3 p = centre(s, TwoPi * i / dense);
    arc[i] = arc[i - 1] + (p - prev).magnitude();
    prev = p;
  }
  const double length = arc[dense];
  const int n = static_cast<int>(std::lround(length / spacing));
  std::vector<Vector3> c(n);
  int j = 0;
  for (int k = 0; k < n; ++k) {
    const double target = length * k / n;
    while (arc[j + 1] < target) ++j;
    const double f = (target - arc[j]) / (arc[j + 1] - arc[j]);
    c[k] = centre(s, TwoPi * (j + f) / dense);
  }

  Road::VertexData d;
  st.crossSections = n;
  st.length = length;
  for (int k = 0; k < n; ++k) {
    const Vector3 a = c[(k + n - 1) % n], b = c[(k + 1) % n];
    Vector3 t = b - a;
    t.y = 0;
    t.normalize();
    const Vector3 right(t.z, 0, -t.x);  // right of the direction of travel
    const double width = s.meanWidth + s.widthSwing * std::sin(TwoPi * 3 * k / n + 1.0);
    d.innerVertices.push_back(c[k] + right * static_cast<float>(width / 2));
    d.outerVertices.push_back(c[k] - right * static_cast<float>(width / 2));

    const double step = (c[(k + 1) % n] - c[k]).magnitude();
    st.minSpacing = std::min(st.minSpacing, step);
    st.maxSpacing = std::max(st.maxSpacing, step);
    st.minWidth = std::min(st.minWidth, width);
    st.maxWidth = std::max(st.maxWidth, width);
    st.minY = std::min<double>(st.minY, c[k].y);
    st.maxY = std::max<double>(st.maxY, c[k].y);
    st.maxGrade = std::max<double>(st.maxGrade, std::fabs(c[(k + 1) % n].y - c[k].y) / step);
    // Radius of the circle through three neighbours ten cross-sections apart, in plan.
    const Vector3 p = c[(k + n - 10) % n], q = c[k], r = c[(k + 10) % n];
    const Vector3 u = Vector3(q.x - p.x, 0, q.z - p.z), v = Vector3(r.x - q.x, 0, r.z - q.z);
    const double cross = std::fabs(u.x * v.z - u.z * v.x);
    const double radius =
        cross > 1e-9 ? u.magnitude() * v.magnitude() * (u + v).magnitude() / (2 * cross) : 1e9;
    st.minRadius = std::min(st.minRadius, radius);
    st.maxRadius = std::max(st.maxRadius, std::min(radius, 1e5));
  }
  // Closest approach of two parts of the loop more than 200 m apart along it.
  const int apart = static_cast<int>(200 / spacing);
  for (int a = 0; a < n; a += 4)
    for (int b = a + apart; b < n - apart + a; b += 4)
      st.minSeparation = std::min<double>(st.minSeparation, (c[a] - c[b % n]).magnitude());
  return d;
}

std::string toJson(const Road::VertexData& d) {
  std::string out = "{\"innerVertices\":[\n";
  char buf[96];
  auto arr = [&](const std::vector<Vector3>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
      std::snprintf(buf, sizeof buf, "{\"x\":%.3f,\"y\":%.3f,\"z\":%.3f}%s\n", v[i].x, v[i].y, v[i].z,
                    i + 1 < v.size() ? "," : "");
      out += buf;
    }
  };
  arr(d.innerVertices);
  out += "],\n\"outerVertices\":[\n";
  arr(d.outerVertices);
  out += "]}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Generates the race's closed-loop road vertex data"};
  std::string outPath = "assets/roads/default_road.json";
  double spacing = 1.5;
  app.add_option("--out", outPath, "file to write")->capture_default_str();
  app.add_option("--spacing", spacing, "metres between cross-sections")
      ->check(CLI::Range(1.0, 2.0))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  Shape shape;
  Stats st;
  const Road::VertexData data = generate(shape, spacing, st);
  const std::string text = toJson(data);
  try {
    Ostrel::Road::VertexData::FromJson(text, outPath);
  } catch (const Ostrel::RoadDataError& e) {
    std::cerr << "gen_road: generated data is not a valid road: " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(outPath, std::ios::binary);
  if (!out || !(out << text) || !out.flush()) {
    std::cerr << "gen_road: cannot write " << outPath << "\n";
    return 1;
  }
  std::printf("%s: %d cross-sections, %.1f m long, spacing %.2f-%.2f m, width %.2f-%.2f m\n", outPath.c_str(),
              st.crossSections, st.length, st.minSpacing, st.maxSpacing, st.minWidth, st.maxWidth);
  std::printf(
      "bend radius %.0f-%.0f m, elevation %.1f-%.1f m, steepest grade %.1f %%, nearest other part %.0f m\n",
      st.minRadius, st.maxRadius, st.minY, st.maxY, st.maxGrade * 100, st.minSeparation);
  return 0;
}

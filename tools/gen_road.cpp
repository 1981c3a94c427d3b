// Generates race roads: a smooth closed loop with bends of varying radius, gentle elevation and
// a road 8-10 m wide, written as vertex data (one inner and one outer edge vertex per
// cross-section, a cross-section every ~1.5 m). The loop runs clockwise seen from above, so the
// inner edge lies to the right of the direction of travel and every frame's Up points up.
//
//   gen_road [--out FILE] [--seed S] [--bends B] [--width W] [--width-swing V] [--hills H]
//            [--radius R] [--spacing D]
//
// Seed 0 with every other value at its default is the shipped default road, byte for byte;
// another seed draws another loop (its waves, bends and hills) from the same family. The output
// is read back by the game's own reader and built into frames before it is written, and a loop
// that would not make a raceable road (a frame facing down, a bend tighter than a rider can
// take, two parts of the loop so close that their verges and barriers overlap) is refused.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/Command.h"
#include "platform/core/Files.h"
#include "platform/core/World.h"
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

// The values a user chooses; the defaults give the shipped default road.
struct Params {
  uint64_t seed = 0;        // 0: the shipped shape; otherwise its waves, bends and hills are drawn
  double bends = 1.0;       // scale of the radius variations: > 1 gives tighter bends
  double hills = 1.0;       // scale of the elevation: 0 is flat
  double radius = 380;      // m, mean distance of the centre line from the loop's middle
  double width = 9.0;       // m, mean road width
  double widthSwing = 0.8;  // m, how far the width swings either side of the mean
  double spacing = 1.5;     // m between cross-sections
};

// SplitMix64: a tiny generator whose sequence is fixed by its definition, so a seed gives the
// same road with any compiler and standard library.
class Draw {
 public:
  explicit Draw(uint64_t seed) : state_(seed) {}
  double uniform(double lo, double hi) {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return lo + (hi - lo) * static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  uint64_t state_;
};

Shape makeShape(const Params& p) {
  Shape s;
  if (p.seed != 0) {
    Draw d(p.seed);
    s.waves = {{2, d.uniform(0.06, 0.15), d.uniform(0, TwoPi)},
               {3, d.uniform(0.03, 0.08), d.uniform(0, TwoPi)},
               {4, d.uniform(0.0, 0.025), d.uniform(0, TwoPi)},
               {5, d.uniform(0.01, 0.03), d.uniform(0, TwoPi)}};
    // Bends spread round the loop, each nudged from its even place, outward or inward.
    s.bumps.clear();
    const int count = static_cast<int>(d.uniform(4, 7));
    const double start = d.uniform(0, TwoPi);
    for (int i = 0; i < count; ++i) {
      const double at = start + TwoPi * i / count + d.uniform(-0.25, 0.25);
      const double height = (d.uniform(0, 1) < 0.5 ? -1 : 1) * d.uniform(12, 32);
      s.bumps.push_back({at, height, d.uniform(0.13, 0.28)});
    }
    s.hills = {{2, d.uniform(2.0, 4.5), d.uniform(0, TwoPi)},
               {3, d.uniform(1.0, 2.8), d.uniform(0, TwoPi)},
               {5, d.uniform(0.3, 0.9), d.uniform(0, TwoPi)}};
  }
  // Bump heights are metres on the shipped loop's scale; they grow and shrink with the loop.
  const double scale = p.radius / s.radius;
  s.radius = p.radius;
  for (auto& w : s.waves) w.amplitude *= p.bends;
  for (auto& b : s.bumps) b.height *= p.bends * scale;
  for (auto& h : s.hills) h.amplitude *= p.hills;
  s.meanWidth = p.width;
  s.widthSwing = p.widthSwing;
  return s;
}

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

// A rider at speed needs room to turn; the verges (22 m) and barriers of two parts of the loop
// must not reach each other's road.
constexpr double kMinBendRadius = 30;  // m
constexpr double kMinSeparation = 70;  // m

// Builds the road the game would build from `text` and returns what makes it unraceable, or "".
std::string raceable(const std::string& text, const std::string& source, const Stats& st) {
  Engine::World world;
  Road& road = world.createObject("Road").addComponent<Road>();
  road.vertexData = text;
  road.vertexDataName = source;
  road.Initialize();
  for (int i = 0; i < road.frameCount(); ++i)
    if (!(road.GetFrame(i).Up().y > 0))
      return "frame " + std::to_string(i) + " faces down (Up.y = " + std::to_string(road.GetFrame(i).Up().y) +
             "): the loop must run clockwise seen from above";
  char buf[160];
  if (st.minRadius < kMinBendRadius) {
    std::snprintf(buf, sizeof buf, "its tightest bend has a radius of %.0f m, under %.0f m", st.minRadius,
                  kMinBendRadius);
    return buf;
  }
  if (st.minSeparation < kMinSeparation) {
    std::snprintf(buf, sizeof buf, "two parts of the loop come within %.0f m of each other, under %.0f m",
                  st.minSeparation, kMinSeparation);
    return buf;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Generates closed-loop race road vertex data (clockwise seen from above). Seed 0 with the "
      "defaults below is the shipped default road."};
  std::string outPath = "assets/roads/default_road.json";
  Params p;
  // Finite and in range (a NaN would pass a plain range check).
  const auto finite = CLI::Validator(
      [](std::string& v) {
        char* end = nullptr;
        const double x = std::strtod(v.c_str(), &end);
        return end != v.c_str() && *end == 0 && std::isfinite(x) ? std::string() : "must be a finite number";
      },
      "FINITE");
  app.add_option("--out", outPath, "file to write")->capture_default_str();
  app.add_option("--seed", p.seed, "shape seed: 0 is the shipped shape, any other draws a new loop")
      ->check(Ostrel::Apps::Unsigned64)
      ->capture_default_str();
  app.add_option("--bends", p.bends, "bend tightness: scale of the radius variations (1 = shipped)")
      ->check(finite & CLI::Range(0.0, 2.5))
      ->capture_default_str();
  app.add_option("--hills", p.hills, "scale of the elevation (0 = flat, 1 = about +-6 m)")
      ->check(finite & CLI::Range(0.0, 4.0))
      ->capture_default_str();
  app.add_option("--radius", p.radius, "mean radius of the loop, m (380 = about 2.5 km of road)")
      ->check(finite & CLI::Range(150.0, 800.0))
      ->capture_default_str();
  app.add_option("--width", p.width, "mean road width, m")
      ->check(finite & CLI::Range(6.0, 10.0))
      ->capture_default_str();
  app.add_option("--width-swing", p.widthSwing, "how far the width swings either side of the mean, m")
      ->check(finite & CLI::Range(0.0, 2.0))
      ->capture_default_str();
  app.add_option("--spacing", p.spacing, "metres between cross-sections")
      ->check(finite & CLI::Range(1.0, 2.0))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  // The verges put the barriers just past the disqualification line of a road up to 10 m wide.
  if (p.width + p.widthSwing > 10.0 || p.width - p.widthSwing < 5.0) {
    std::cerr << "gen_road: --width " << p.width << " with --width-swing " << p.widthSwing
              << " gives widths outside 5-10 m\n";
    return 1;
  }

  const Shape shape = makeShape(p);
  Stats st;
  const Road::VertexData data = generate(shape, p.spacing, st);
  const std::string text = toJson(data);
  try {
    Ostrel::Road::VertexData::FromJson(text, outPath);
    if (const std::string why = raceable(text, outPath, st); !why.empty()) {
      std::cerr << "gen_road: not a raceable road: " << why << "; try another --seed or smaller --bends\n";
      return 1;
    }
  } catch (const Ostrel::RoadDataError& e) {
    std::cerr << "gen_road: generated data is not a valid road: " << e.what() << "\n";
    return 1;
  }
  // Whole or not at all: a shipped road is never left half written.
  try {
    Engine::writeFileAtomic(outPath, text);
  } catch (const Engine::FileError& e) {
    std::cerr << "gen_road: cannot write " << e.what() << "\n";
    return 1;
  }
  std::printf("%s: %d cross-sections, %.1f m long, spacing %.2f-%.2f m, width %.2f-%.2f m\n", outPath.c_str(),
              st.crossSections, st.length, st.minSpacing, st.maxSpacing, st.minWidth, st.maxWidth);
  std::printf(
      "bend radius %.0f-%.0f m, elevation %.1f-%.1f m, steepest grade %.1f %%, nearest other part %.0f m\n",
      st.minRadius, st.maxRadius, st.minY, st.maxY, st.maxGrade * 100, st.minSeparation);
  return 0;
}

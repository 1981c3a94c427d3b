// Generates the game's first set of models: low-poly meshes built in code and written as glTF 2.0
// binaries (.glb) with tinygltf's writer, so an artist can replace any of them with an export
// from a modelling tool without touching code. The output is the same byte for byte on every run.
//
//   gen_models [--out assets/models]
//
// Conventions the game relies on (see docs/ARCHITECTURE.md, "Models"):
// - metres, +y up, the front of a vehicle faces +z (glTF's own axes: right-handed, so the
//   writer mirrors x from the game's left-handed space and the loader mirrors it back);
// - a material named "Paint" takes the colour of the object that shows the model (a machine's
//   paint, a rider's shirt); every other material keeps its own colour;
// - named nodes are the moving parts a scene can show on their own objects: "Frame", "Fork",
//   "Wheel" (axle along x, centred) on vehicles, "Legs", "Torso", "Head" on the rider (each
//   mesh around its node's pivot: hips, hips, neck).
#include <tiny_gltf.h>

#include <CLI/CLI.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace {

using Engine::Vector3;
constexpr float kPi = 3.14159265358979f;

struct Rgba {
  float r, g, b, a = 1;
};

// One node's triangles, grouped by material name.
struct Part {
  std::string name;
  Vector3 translation;                                    // relative to the parent node
  int parent = -1;                                        // index into the model's parts, or -1 at the root
  std::map<std::string, std::vector<Vector3>> triangles;  // material -> 3 corners per triangle
};

struct ModelDef {
  std::string name;
  std::map<std::string, Rgba> materials;
  std::vector<Part> parts;
};

// Flat-shaded builders in the game's axes (x right, y up, z forward). Winding does not matter
// to the game (it lights both sides), but faces are kept counter-clockwise seen from outside.
class Builder {
 public:
  explicit Builder(std::vector<Vector3>& out) : out_(out) {}

  void tri(const Vector3& a, const Vector3& b, const Vector3& c) { out_.insert(out_.end(), {a, b, c}); }
  void quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    tri(a, b, c);
    tri(a, c, d);
  }

  void box(const Vector3& centre, const Vector3& size) {
    const Vector3 h = size * 0.5f;
    auto p = [&](float sx, float sy, float sz) { return centre + Vector3{sx * h.x, sy * h.y, sz * h.z}; };
    quad(p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1));      // front
    quad(p(1, -1, -1), p(-1, -1, -1), p(-1, 1, -1), p(1, 1, -1));  // back
    quad(p(1, -1, 1), p(1, -1, -1), p(1, 1, -1), p(1, 1, 1));      // right
    quad(p(-1, -1, -1), p(-1, -1, 1), p(-1, 1, 1), p(-1, 1, -1));  // left
    quad(p(-1, 1, 1), p(1, 1, 1), p(1, 1, -1), p(-1, 1, -1));      // top
    quad(p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1));  // bottom
  }

  // A frustum of a cone between two centres (radius ra at a, rb at b), with caps.
  void frustum(const Vector3& a, const Vector3& b, float ra, float rb, int segments, bool caps = true) {
    Vector3 axis = (b - a).normalized();
    Vector3 u = std::fabs(axis.y) < 0.9f ? Vector3::cross(axis, Vector3::up()).normalized()
                                         : Vector3::cross(axis, Vector3::right()).normalized();
    Vector3 v = Vector3::cross(u, axis);
    auto ring = [&](const Vector3& c, float r, int i) {
      const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      return c + (u * std::cos(t) + v * std::sin(t)) * r;
    };
    for (int i = 0; i < segments; ++i) {
      const Vector3 a0 = ring(a, ra, i), a1 = ring(a, ra, i + 1), b0 = ring(b, rb, i),
                    b1 = ring(b, rb, i + 1);
      if (rb > 0)
        quad(a0, a1, b1, b0);
      else
        tri(a0, a1, b);
      if (caps && ra > 0) tri(a, a1, a0);
      if (caps && rb > 0) tri(b, b0, b1);
    }
  }
  void cylinder(const Vector3& a, const Vector3& b, float r, int segments = 8) {
    frustum(a, b, r, r, segments);
  }

  // A ring around the axis through `centre` along x: outer and inner radius, width along x.
  void tyre(const Vector3& centre, float outer, float inner, float width, int segments) {
    const float hw = width * 0.5f;
    auto p = [&](float r, float x, int i) {
      const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      return centre + Vector3{x, r * std::cos(t), r * std::sin(t)};
    };
    // The tread is rounded a little: a narrower shoulder ring on each side.
    const float shoulder = outer - (outer - inner) * 0.25f;
    for (int i = 0; i < segments; ++i) {
      const int j = i + 1;
      quad(p(outer, -hw * 0.6f, i), p(outer, -hw * 0.6f, j), p(outer, hw * 0.6f, j), p(outer, hw * 0.6f, i));
      quad(p(shoulder, hw, i), p(outer, hw * 0.6f, i), p(outer, hw * 0.6f, j), p(shoulder, hw, j));
      quad(p(outer, -hw * 0.6f, i), p(shoulder, -hw, i), p(shoulder, -hw, j), p(outer, -hw * 0.6f, j));
      quad(p(inner, hw, i), p(shoulder, hw, i), p(shoulder, hw, j), p(inner, hw, j));
      quad(p(shoulder, -hw, i), p(inner, -hw, i), p(inner, -hw, j), p(shoulder, -hw, j));
    }
  }

  // A low-poly ball (latitude/longitude), optionally squashed per axis and jittered per vertex
  // by a fixed pattern (rocks, tree crowns).
  void ball(const Vector3& centre, const Vector3& radii, int segments, int rings, float jitter = 0,
            unsigned seed = 1) {
    std::vector<Vector3> grid;
    for (int r = 0; r <= rings; ++r)
      for (int s = 0; s < segments; ++s) {
        const float phi = kPi * static_cast<float>(r) / static_cast<float>(rings);
        const float th = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        float k = 1;
        if (jitter > 0 && r > 0 && r < rings) {
          seed = seed * 1664525u + 1013904223u;
          k = 1 + jitter * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2;
        }
        grid.push_back(centre + Vector3{radii.x * std::sin(phi) * std::cos(th) * k,
                                        radii.y * std::cos(phi) * k,
                                        radii.z * std::sin(phi) * std::sin(th) * k});
      }
    auto at = [&](int r, int s) { return grid[static_cast<size_t>(r * segments + (s % segments))]; };
    for (int r = 0; r < rings; ++r)
      for (int s = 0; s < segments; ++s) {
        if (r == 0)
          tri(at(0, s), at(1, s + 1), at(1, s));
        else if (r == rings - 1)
          tri(at(r, s), at(r, s + 1), at(r + 1, s));
        else
          quad(at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
      }
  }

 private:
  std::vector<Vector3>& out_;
};

// ---- the models ----

Builder on(Part& p, const char* material) { return Builder(p.triangles[material]); }

ModelDef motorcycle() {
  ModelDef m{"motorcycle",
             {{"Paint", {0.8f, 0.1f, 0.1f}},
              {"Frame", {0.18f, 0.18f, 0.2f}},
              {"Seat", {0.06f, 0.06f, 0.06f}},
              {"Chrome", {0.75f, 0.76f, 0.8f}},
              {"Tyre", {0.05f, 0.05f, 0.05f}},
              {"Rim", {0.55f, 0.56f, 0.6f}},
              {"Light", {1.0f, 0.95f, 0.7f}}},
             {}};
  // Frame: everything fixed to the body, around the motorcycle's origin between the axles.
  Part frame{"Frame", {}, -1, {}};
  auto paint = on(frame, "Paint");
  paint.box({0, 0.98f, 0.22f}, {0.34f, 0.2f, 0.5f});       // tank
  paint.box({0, 0.9f, 0.5f}, {0.3f, 0.28f, 0.16f});        // front of the tank towards the fork
  paint.box({0, 0.96f, -0.56f}, {0.22f, 0.12f, 0.36f});    // tail
  paint.box({0.19f, 0.72f, 0.05f}, {0.03f, 0.26f, 0.5f});  // side panels
  paint.box({-0.19f, 0.72f, 0.05f}, {0.03f, 0.26f, 0.5f});
  on(frame, "Seat").box({0, 1.0f, -0.25f}, {0.28f, 0.09f, 0.46f});
  auto fr = on(frame, "Frame");
  fr.box({0, 0.62f, 0.05f}, {0.3f, 0.3f, 0.42f});                 // engine block
  fr.cylinder({0, 0.92f, 0.62f}, {0, 0.55f, -0.05f}, 0.035f);     // down tube
  fr.cylinder({0, 0.92f, 0.62f}, {0, 0.92f, -0.4f}, 0.03f);       // top rail
  fr.cylinder({0.12f, 0.45f, -0.05f}, {0.06f, 0, -0.7f}, 0.03f);  // swing arm
  fr.cylinder({-0.12f, 0.45f, -0.05f}, {-0.06f, 0, -0.7f}, 0.03f);
  fr.cylinder({0, 0.92f, -0.4f}, {0.07f, 0.05f, -0.7f}, 0.02f);  // shock
  auto chrome = on(frame, "Chrome");
  chrome.cylinder({0.16f, 0.5f, 0.15f}, {0.2f, 0.35f, -0.35f}, 0.04f);    // exhaust pipe
  chrome.cylinder({0.2f, 0.35f, -0.35f}, {0.2f, 0.42f, -0.85f}, 0.065f);  // silencer
  on(frame, "Light").box({0, 0.93f, -0.75f}, {0.14f, 0.05f, 0.02f});      // tail light
  // Fork: turns with the steering about the front mount (0, 0.3, 0.7 from the origin).
  Part fork{"Fork", {0, 0.3f, 0.7f}, -1, {}};
  auto fk = on(fork, "Chrome");
  fk.cylinder({0.1f, -0.3f, 0}, {0.09f, 0.62f, -0.12f}, 0.028f);
  fk.cylinder({-0.1f, -0.3f, 0}, {-0.09f, 0.62f, -0.12f}, 0.028f);
  on(fork, "Frame").box({0, 0.6f, -0.1f}, {0.26f, 0.05f, 0.08f});                     // yoke
  on(fork, "Frame").cylinder({-0.34f, 0.7f, -0.16f}, {0.34f, 0.7f, -0.16f}, 0.018f);  // handlebar
  on(fork, "Seat").cylinder({-0.36f, 0.7f, -0.16f}, {-0.27f, 0.7f, -0.16f}, 0.028f);  // grips
  on(fork, "Seat").cylinder({0.27f, 0.7f, -0.16f}, {0.36f, 0.7f, -0.16f}, 0.028f);
  on(fork, "Paint").frustum({0, 0.55f, 0.06f}, {0, 0.55f, 0.12f}, 0.11f, 0.09f, 10);  // headlight shell
  on(fork, "Light").frustum({0, 0.55f, 0.12f}, {0, 0.55f, 0.125f}, 0.085f, 0.085f, 10);
  on(fork, "Paint").box({0, 0.05f, 0.02f}, {0.14f, 0.03f, 0.5f});  // front mudguard
  // Wheel: the axle along x through the origin; the scene spins it.
  Part wheel{"Wheel", {}, -1, {}};
  on(wheel, "Tyre").tyre({}, 0.32f, 0.23f, 0.14f, 20);
  auto rim = on(wheel, "Rim");
  rim.frustum({-0.03f, 0, 0}, {0.03f, 0, 0}, 0.235f, 0.235f, 20, false);
  for (int i = 0; i < 5; ++i) {
    const float t = 2 * kPi * static_cast<float>(i) / 5;
    rim.cylinder({0, 0, 0}, {0, 0.225f * std::cos(t), 0.225f * std::sin(t)}, 0.018f, 5);
  }
  rim.cylinder({-0.06f, 0, 0}, {0.06f, 0, 0}, 0.05f, 8);  // hub and disc
  m.parts = {frame, fork, wheel};
  return m;
}

ModelDef rider() {
  ModelDef m{"rider",
             {{"Paint", {0.9f, 0.9f, 0.2f}},
              {"Leather", {0.1f, 0.1f, 0.12f}},
              {"Helmet", {0.12f, 0.12f, 0.14f}},
              {"Visor", {0.25f, 0.35f, 0.45f}},
              {"Boots", {0.05f, 0.05f, 0.05f}}},
             {}};
  // Legs: around the hips on the seat; knees forward, feet down on the pegs.
  Part legs{"Legs", {}, -1, {}};
  auto lt = on(legs, "Leather");
  lt.box({0, 0.02f, 0}, {0.34f, 0.16f, 0.26f});  // hips
  for (float x : {-0.14f, 0.14f}) {
    const float k = x * 1.5f;
    lt.frustum({x, 0, 0.02f}, {k, -0.12f, 0.4f}, 0.085f, 0.065f, 6);    // thigh
    lt.frustum({k, -0.12f, 0.4f}, {k, -0.5f, 0.12f}, 0.06f, 0.05f, 6);  // shin
    on(legs, "Boots").box({k, -0.53f, 0.18f}, {0.09f, 0.08f, 0.22f});
  }
  // Torso: from the hips up, upright here (the scene leans it forward and into bends).
  Part torso{"Torso", {}, -1, {}};
  auto shirt = on(torso, "Paint");
  shirt.frustum({0, 0.05f, 0}, {0, 0.62f, 0.02f}, 0.16f, 0.2f, 8);  // chest and back
  shirt.ball({0, 0.6f, 0.02f}, {0.22f, 0.07f, 0.13f}, 8, 4);        // shoulders
  for (float x : {-0.2f, 0.2f}) {
    const Vector3 shoulder{x, 0.58f, 0.02f}, elbow{x * 1.25f, 0.34f, 0.25f}, hand{x * 1.5f, 0.3f, 0.52f};
    shirt.frustum(shoulder, elbow, 0.06f, 0.05f, 6);
    on(torso, "Leather").frustum(elbow, hand, 0.05f, 0.04f, 6);
    on(torso, "Boots").ball(hand, {0.045f, 0.045f, 0.045f}, 6, 3);
  }
  on(torso, "Leather").frustum({0, 0.62f, 0.02f}, {0, 0.72f, 0.02f}, 0.05f, 0.05f, 6);  // neck
  // Head: a helmet around the neck's top.
  Part head{"Head", {0, 0.85f, 0}, 1, {}};
  on(head, "Helmet").ball({0, 0, 0}, {0.15f, 0.16f, 0.17f}, 10, 6);
  on(head, "Visor").box({0, 0.01f, 0.135f}, {0.2f, 0.07f, 0.06f});
  m.parts = {legs, torso, head};
  return m;
}

ModelDef bicycle() {
  ModelDef m{"bicycle",
             {{"Paint", {0.1f, 0.35f, 0.9f}},
              {"Tyre", {0.06f, 0.06f, 0.06f}},
              {"Metal", {0.7f, 0.7f, 0.74f}},
              {"Saddle", {0.08f, 0.08f, 0.08f}}},
             {}};
  // Frame around the bicycle's origin between the axles (z -0.55 and 0.55).
  Part frame{"Frame", {}, -1, {}};
  auto p = on(frame, "Paint");
  const Vector3 rear{0, 0, -0.55f}, front{0, 0, 0.55f}, crank{0, -0.05f, -0.05f}, seat{0, 0.5f, -0.2f},
      head{0, 0.55f, 0.42f}, headLow{0, 0.42f, 0.46f};
  p.cylinder(crank, seat, 0.025f, 6);    // seat tube
  p.cylinder(seat, head, 0.025f, 6);     // top tube
  p.cylinder(crank, headLow, 0.03f, 6);  // down tube
  p.cylinder(head, headLow, 0.03f, 6);   // head tube
  for (float x : {-0.05f, 0.05f}) {
    p.cylinder(rear + Vector3{x, 0, 0}, crank + Vector3{x, 0, 0}, 0.015f, 5);  // chain stays
    p.cylinder(rear + Vector3{x, 0, 0}, seat + Vector3{x, 0, 0}, 0.015f, 5);   // seat stays
    on(frame, "Metal").cylinder(front + Vector3{x, 0, 0}, headLow + Vector3{x, 0, 0}, 0.015f, 5);  // fork
  }
  auto metal = on(frame, "Metal");
  metal.cylinder(head, head + Vector3{0, 0.12f, -0.04f}, 0.015f, 5);                    // stem
  metal.cylinder({-0.28f, 0.67f, 0.38f}, {0.28f, 0.67f, 0.38f}, 0.014f, 5);             // handlebar
  metal.cylinder(seat, seat + Vector3{0, 0.1f, -0.02f}, 0.014f, 5);                     // seat post
  metal.cylinder(crank + Vector3{-0.1f, 0, 0}, crank + Vector3{0.1f, 0, 0}, 0.02f, 6);  // crank axle
  metal.box(crank + Vector3{0.11f, -0.08f, 0.03f}, {0.02f, 0.18f, 0.03f});              // cranks
  metal.box(crank + Vector3{-0.11f, 0.08f, -0.03f}, {0.02f, 0.18f, 0.03f});
  on(frame, "Saddle").box(seat + Vector3{0, 0.13f, 0.02f}, {0.12f, 0.05f, 0.26f});
  on(frame, "Saddle").cylinder({-0.3f, 0.67f, 0.38f}, {-0.22f, 0.67f, 0.38f}, 0.022f, 6);  // grips
  on(frame, "Saddle").cylinder({0.22f, 0.67f, 0.38f}, {0.3f, 0.67f, 0.38f}, 0.022f, 6);
  // Wheel: axle along x through the origin; thin tyre and spokes.
  Part wheel{"Wheel", {}, -1, {}};
  on(wheel, "Tyre").tyre({}, 0.35f, 0.31f, 0.045f, 24);
  auto w = on(wheel, "Metal");
  w.frustum({-0.015f, 0, 0}, {0.015f, 0, 0}, 0.315f, 0.315f, 24, false);  // rim
  for (int i = 0; i < 12; ++i) {
    const float t = 2 * kPi * static_cast<float>(i) / 12;
    const float side = i % 2 ? 0.03f : -0.03f;
    w.cylinder({side, 0, 0}, {0, 0.31f * std::cos(t), 0.31f * std::sin(t)}, 0.004f, 3);
  }
  w.cylinder({-0.04f, 0, 0}, {0.04f, 0, 0}, 0.025f, 6);
  m.parts = {frame, wheel};
  return m;
}

ModelDef car() {
  ModelDef m{"car",
             {{"Paint", {0.2f, 0.4f, 0.8f}},
              {"Glass", {0.12f, 0.15f, 0.2f}},
              {"Trim", {0.1f, 0.1f, 0.1f}},
              {"Tyre", {0.05f, 0.05f, 0.05f}},
              {"Rim", {0.7f, 0.7f, 0.72f}},
              {"Light", {1.0f, 0.95f, 0.75f}},
              {"Rear", {0.8f, 0.1f, 0.1f}}},
             {}};
  // Body around the car's origin (its box collider is 1.7 x 0.5 x 3.9 centred there).
  Part body{"Body", {}, -1, {}};
  auto p = on(body, "Paint");
  p.box({0, 0.02f, 0}, {1.7f, 0.46f, 3.9f});
  p.box({0, 0.3f, 1.25f}, {1.66f, 0.1f, 1.3f});  // bonnet
  auto b = on(body, "Paint");
  // Cabin: a frustum-like roof made of quads over the middle.
  const float y0 = 0.32f, y1 = 0.72f;
  const Vector3 fl{-0.78f, y0, 0.6f}, fr{0.78f, y0, 0.6f}, rl{-0.78f, y0, -1.3f}, rr{0.78f, y0, -1.3f};
  const Vector3 tfl{-0.64f, y1, 0.05f}, tfr{0.64f, y1, 0.05f}, trl{-0.64f, y1, -1.05f},
      trr{0.64f, y1, -1.05f};
  b.quad(tfl, tfr, trr, trl);  // roof
  auto g = on(body, "Glass");
  g.quad(fl, fr, tfr, tfl);  // windscreen
  g.quad(rr, rl, trl, trr);  // rear window
  g.quad(fr, rr, trr, tfr);  // side windows
  g.quad(rl, fl, tfl, trl);
  auto t = on(body, "Trim");
  t.box({0, -0.12f, 1.96f}, {1.72f, 0.16f, 0.08f});  // bumpers
  t.box({0, -0.12f, -1.96f}, {1.72f, 0.16f, 0.08f});
  t.box({0, 0.05f, 1.955f}, {0.7f, 0.14f, 0.02f});  // grille
  on(body, "Light").box({-0.6f, 0.1f, 1.955f}, {0.3f, 0.1f, 0.02f});
  on(body, "Light").box({0.6f, 0.1f, 1.955f}, {0.3f, 0.1f, 0.02f});
  on(body, "Rear").box({-0.6f, 0.12f, -1.955f}, {0.32f, 0.1f, 0.02f});
  on(body, "Rear").box({0.6f, 0.12f, -1.955f}, {0.32f, 0.1f, 0.02f});
  Part wheel{"Wheel", {}, -1, {}};
  on(wheel, "Tyre").tyre({}, 0.35f, 0.22f, 0.24f, 18);
  auto r = on(wheel, "Rim");
  r.frustum({-0.08f, 0, 0}, {0.08f, 0, 0}, 0.225f, 0.225f, 18, false);
  r.frustum({0.06f, 0, 0}, {0.1f, 0, 0}, 0.2f, 0.06f, 10);  // dished face, outward on +x
  r.frustum({-0.06f, 0, 0}, {-0.1f, 0, 0}, 0.2f, 0.06f, 10);
  m.parts = {body, wheel};
  return m;
}

ModelDef cone() {
  // Matches the cone's box collider (0.4 x 0.7 x 0.4, centred 0.15 m below the object).
  ModelDef m{"cone", {{"Paint", {1.0f, 0.42f, 0.05f}}, {"Band", {0.96f, 0.96f, 0.96f}}}, {}};
  Part c{"Cone", {}, -1, {}};
  const float base = -0.5f, top = 0.2f;
  on(c, "Paint").box({0, base + 0.015f, 0}, {0.4f, 0.03f, 0.4f});
  auto radiusAt = [&](float y) { return 0.17f + (0.03f - 0.17f) * (y - base) / (top - base); };
  const float b0 = -0.2f, b1 = -0.08f;  // the white band
  on(c, "Paint").frustum({0, base + 0.03f, 0}, {0, b0, 0}, radiusAt(base + 0.03f), radiusAt(b0), 12);
  on(c, "Band").frustum({0, b0, 0}, {0, b1, 0}, radiusAt(b0), radiusAt(b1), 12, false);
  on(c, "Paint").frustum({0, b1, 0}, {0, top, 0}, radiusAt(b1), 0.03f, 12);
  m.parts = {c};
  return m;
}

ModelDef barrier() {
  // A 2 m block, 0.8 m high and 0.4 m thick, with red and white stripes along its faces.
  ModelDef m{
      "barrier",
      {{"Red", {0.8f, 0.08f, 0.08f}}, {"White", {0.95f, 0.95f, 0.95f}}, {"Base", {0.35f, 0.35f, 0.37f}}},
      {}};
  Part b{"Block", {}, -1, {}};
  on(b, "Base").box({0, 0.06f, 0}, {0.44f, 0.12f, 2.0f});
  for (int i = 0; i < 4; ++i) {
    const float z = -0.75f + 0.5f * static_cast<float>(i);
    on(b, i % 2 ? "White" : "Red").box({0, 0.46f, z}, {0.4f, 0.68f, 0.5f});
  }
  m.parts = {b};
  return m;
}

ModelDef gantry() {
  // Spans 14 m at 5.5 m clearance, across a road along z; a checked banner on the beam.
  ModelDef m{"gantry",
             {{"Steel", {0.6f, 0.6f, 0.64f}},
              {"Black", {0.05f, 0.05f, 0.05f}},
              {"White", {0.95f, 0.95f, 0.95f}},
              {"Paint", {0.85f, 0.1f, 0.1f}}},
             {}};
  Part g{"Gantry", {}, -1, {}};
  for (float x : {-7.0f, 7.0f}) {
    on(g, "Steel").box({x, 3.0f, 0}, {0.4f, 6.0f, 0.4f});
    on(g, "Paint").box({x, 0.4f, 0}, {0.7f, 0.8f, 0.7f});
  }
  on(g, "Steel").box({0, 6.2f, 0}, {14.4f, 0.4f, 0.4f});
  const int cols = 28, rows = 2;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float x = -7.0f + 0.25f + 0.5f * static_cast<float>(c);
      const float y = 5.55f + 0.25f + 0.5f * static_cast<float>(r);
      on(g, (r + c) % 2 ? "White" : "Black").box({x, y, 0}, {0.5f, 0.5f, 0.1f});
    }
  m.parts = {g};
  return m;
}

ModelDef tree() {
  ModelDef m{"tree",
             {{"Bark", {0.35f, 0.24f, 0.14f}},
              {"Leaves", {0.16f, 0.38f, 0.14f}},
              {"LeavesLight", {0.24f, 0.48f, 0.18f}}},
             {}};
  Part t{"Tree", {}, -1, {}};
  on(t, "Bark").frustum({0, 0, 0}, {0, 2.2f, 0}, 0.22f, 0.14f, 6);
  on(t, "Leaves").frustum({0, 1.6f, 0}, {0, 4.6f, 0}, 1.7f, 0, 8);
  on(t, "LeavesLight").frustum({0, 3.2f, 0}, {0, 5.8f, 0}, 1.3f, 0, 8);
  on(t, "Leaves").frustum({0, 4.6f, 0}, {0, 6.8f, 0}, 0.9f, 0, 8);
  m.parts = {t};
  return m;
}

ModelDef rock() {
  ModelDef m{"rock", {{"Stone", {0.5f, 0.49f, 0.46f}}}, {}};
  Part r{"Rock", {}, -1, {}};
  on(r, "Stone").ball({0, 0.25f, 0}, {0.9f, 0.55f, 0.7f}, 7, 5, 0.22f, 7);
  m.parts = {r};
  return m;
}

// ---- writing ----

// Appends raw bytes to the buffer, padded to 4 bytes, and returns a view on them.
int addView(tinygltf::Model& g, const void* data, size_t bytes, int target) {
  auto& buf = g.buffers[0].data;
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = buf.size();
  v.byteLength = bytes;
  v.target = target;
  const auto* p = static_cast<const unsigned char*>(data);
  buf.insert(buf.end(), p, p + bytes);
  while (buf.size() % 4) buf.push_back(0);
  g.bufferViews.push_back(v);
  return static_cast<int>(g.bufferViews.size()) - 1;
}

int addAccessor(tinygltf::Model& g, int view, int componentType, int type, size_t count,
                std::vector<double> min = {}, std::vector<double> max = {}) {
  tinygltf::Accessor a;
  a.bufferView = view;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  a.minValues = std::move(min);
  a.maxValues = std::move(max);
  g.accessors.push_back(a);
  return static_cast<int>(g.accessors.size()) - 1;
}

// One primitive: flat normals, each triangle's corners its own vertices; x mirrored into glTF's
// right-handed axes, and the winding reversed with it.
tinygltf::Primitive primitive(tinygltf::Model& g, const std::vector<Vector3>& tris, int material) {
  std::vector<float> pos, nrm;
  std::vector<uint16_t> idx;
  std::array<double, 3> lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    const Vector3 a = tris[t], b = tris[t + 2], c = tris[t + 1];  // reversed by the mirror
    auto mir = [](Vector3 v) { return Vector3{-v.x, v.y, v.z}; };
    const Vector3 ma = mir(a), mb = mir(b), mc = mir(c);
    // Right-handed normal of the mirrored triangle.
    const Vector3 e1 = mb - ma, e2 = mc - ma;
    Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float len = n.magnitude();
    n = len > 1e-12f ? n * (1.0f / len) : Vector3::up();
    for (const Vector3& v : {ma, mb, mc}) {
      idx.push_back(static_cast<uint16_t>(pos.size() / 3));
      pos.insert(pos.end(), {v.x, v.y, v.z});
      nrm.insert(nrm.end(), {n.x, n.y, n.z});
      const float c3[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; ++k) {
        lo[static_cast<size_t>(k)] = std::min(lo[static_cast<size_t>(k)], static_cast<double>(c3[k]));
        hi[static_cast<size_t>(k)] = std::max(hi[static_cast<size_t>(k)], static_cast<double>(c3[k]));
      }
    }
  }
  if (pos.size() / 3 > 65535) throw std::runtime_error("too many vertices in one primitive");
  tinygltf::Primitive p;
  const size_t n = pos.size() / 3;
  p.attributes["POSITION"] = addAccessor(
      g, addView(g, pos.data(), pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_COMPONENT_TYPE_FLOAT,
      TINYGLTF_TYPE_VEC3, n, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
  p.attributes["NORMAL"] =
      addAccessor(g, addView(g, nrm.data(), nrm.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                  TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
  p.indices = addAccessor(g, addView(g, idx.data(), idx.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, idx.size());
  p.material = material;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  return p;
}

tinygltf::Model toGltf(const ModelDef& def) {
  tinygltf::Model g;
  g.asset.version = "2.0";
  g.asset.generator = "ostrel gen_models";
  g.buffers.resize(1);
  std::map<std::string, int> matIndex;
  for (const auto& [name, c] : def.materials) {
    tinygltf::Material mat;
    mat.name = name;
    mat.pbrMetallicRoughness.baseColorFactor = {c.r, c.g, c.b, c.a};
    mat.pbrMetallicRoughness.metallicFactor =
        name == "Chrome" || name == "Rim" || name == "Metal" ? 0.8 : 0.0;
    mat.pbrMetallicRoughness.roughnessFactor = 0.7;
    matIndex[name] = static_cast<int>(g.materials.size());
    g.materials.push_back(mat);
  }
  tinygltf::Scene scene;
  scene.name = def.name;
  for (size_t i = 0; i < def.parts.size(); ++i) {
    const Part& part = def.parts[i];
    tinygltf::Mesh mesh;
    mesh.name = part.name;
    for (const auto& [mat, tris] : part.triangles) {
      if (!matIndex.count(mat)) throw std::runtime_error(def.name + ": no material " + mat);
      if (!tris.empty()) mesh.primitives.push_back(primitive(g, tris, matIndex[mat]));
    }
    g.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = part.name;
    node.mesh = static_cast<int>(i);
    if (part.translation.sqrMagnitude() > 0)
      node.translation = {-part.translation.x, part.translation.y, part.translation.z};
    g.nodes.push_back(node);
    if (part.parent < 0)
      scene.nodes.push_back(static_cast<int>(i));
    else
      g.nodes[static_cast<size_t>(part.parent)].children.push_back(static_cast<int>(i));
  }
  g.scenes.push_back(scene);
  g.defaultScene = 0;
  g.buffers[0].name = def.name;
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the game's low-poly models as glTF binaries (.glb)."};
  std::string out = "assets/models";
  app.add_option("--out", out, "output folder")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "gen_models: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  tinygltf::TinyGLTF writer;
  int written = 0;
  for (const ModelDef& def :
       {motorcycle(), rider(), bicycle(), car(), cone(), barrier(), gantry(), tree(), rock()}) {
    const std::string path = (std::filesystem::path(out) / (def.name + ".glb")).string();
    const std::string tmp = path + ".tmp";
    tinygltf::Model g;
    try {
      g = toGltf(def);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gen_models: %s\n", e.what());
      return 1;
    }
    // Written beside the target and renamed, so a failed run leaves the old file whole.
    if (!writer.WriteGltfSceneToFile(&g, tmp, true, true, false, true)) {
      std::fprintf(stderr, "gen_models: cannot write %s\n", tmp.c_str());
      return 1;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
      std::fprintf(stderr, "gen_models: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
      return 1;
    }
    size_t tris = 0;
    for (const Part& p : def.parts)
      for (const auto& [m, t] : p.triangles) tris += t.size() / 3;
    std::printf("%-28s %5zu triangles, %zu nodes\n", path.c_str(), tris, def.parts.size());
    ++written;
  }
  std::printf("%d models written\n", written);
  return 0;
}

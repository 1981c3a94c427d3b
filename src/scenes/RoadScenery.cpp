#include "scenes/RoadScenery.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/physics/Colliders.h"
#include "platform/render/MeshRenderer.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::MeshRenderer;
using Engine::Vector3;

namespace {

constexpr float kMarkingRepeat = 12.0f;      // m of road per repeat of the road texture
constexpr float kGroundBand = 40.0f;         // m of ground beyond each barrier line
constexpr float kStretch = 40.0f;            // m of road whose scenery is one renderer per model
constexpr float kBlocksShownWithin = 60.0f;  // m from the camera; the striped box further away
// Chance per cross-section (1.5 m apart on the shipped road) and side of a rock or shrub close
// behind the barrier, of a tree a little further back, and of one further out.
constexpr float kLowRowChance = 0.14f, kTreeRowChance = 0.07f, kFarChance = 0.04f;

MeshRenderer& meshObject(Engine::World& world, GameObject& parent, const char* name, std::vector<Vector3> v,
                         std::vector<int> t) {
  GameObject& o = world.createObject(name, &parent.transform());
  auto& r = o.addComponent<MeshRenderer>();
  r.setMesh(std::move(v), std::move(t));
  r.castShadows = false;
  return r;
}

// A closed strip between two lines of points, the first row repeated at the end so that its
// texture coordinates run on without a seam; `along` is v per row.
void closedStrip(std::vector<Vector3>& v, std::vector<int>& t, std::vector<float>& uv,
                 const std::vector<Vector3>& a, const std::vector<Vector3>& b,
                 const std::vector<float>& along) {
  const int base = static_cast<int>(v.size());
  const size_t n = a.size();
  for (size_t i = 0; i <= n; ++i) {
    v.push_back(a[i % n]);
    v.push_back(b[i % n]);
    uv.insert(uv.end(), {0.0f, along[i], 1.0f, along[i]});
  }
  for (int i = 0; i < static_cast<int>(n); ++i) {
    const int a0 = base + 2 * i, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
    t.insert(t.end(), {a0, b1, b0, a0, a1, b1});
  }
}

// Turning radius of the centre line at cross-section i, from the heading change over a few
// cross-sections either side.
float radiusAt(const RoadEdges& e, size_t i) {
  const size_t n = e.size();
  const Vector3 a = e.centre((i + n - 3) % n), b = e.centre(i), c = e.centre((i + 3) % n);
  Vector3 d1 = b - a, d2 = c - b;
  d1.y = d2.y = 0;
  const float len = 0.5f * (d1.magnitude() + d2.magnitude());
  const float angle = Vector3::angle(d1, d2) * Engine::Mathf::Deg2Rad;
  return angle > 1e-5f ? len / angle : 1e9f;
}

}  // namespace

RoadEdges RoadEdges::Of(const RoadObject& road) {
  RoadEdges e;
  const auto* c = road.surface ? road.surface->getComponent<Engine::MeshCollider>() : nullptr;
  if (!c) return e;
  // The surface holds (outer, inner) pairs, one per cross-section, in the road object's space.
  const Engine::Matrix4x4 m = road.surface->transform().localToWorldMatrix();
  const auto& v = c->vertices();
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    e.outer.push_back(m.multiplyPoint(v[i]));
    e.inner.push_back(m.multiplyPoint(v[i + 1]));
  }
  // The verges hold (inner, inner far) pairs first: their distance is the verge's width.
  if (const auto* g = road.verges ? road.verges->getComponent<Engine::MeshCollider>() : nullptr)
    if (g->vertices().size() >= 2) e.vergeWidth = (g->vertices()[1] - g->vertices()[0]).magnitude();
  return e;
}

void PaintRoad(Engine::World& world, const RoadObject& road) {
  const RoadEdges e = RoadEdges::Of(road);
  const float vergeWidth = e.vergeWidth;
  const size_t n = e.size();
  if (n < 3 || !road.object) return;
  GameObject& look = world.createObject("RoadLook");

  // Distance along the centre line, scaled to a whole number of marking repeats round the loop.
  std::vector<float> along(n + 1, 0.0f);
  for (size_t i = 1; i <= n; ++i) along[i] = along[i - 1] + (e.centre(i % n) - e.centre(i - 1)).magnitude();
  const float repeats = std::max(1.0f, std::round(along[n] / kMarkingRepeat));
  for (float& a : along) a *= repeats / along[n];

  // The asphalt with its markings, drawn instead of the collider's plain mesh.
  {
    std::vector<Vector3> v;
    std::vector<int> t;
    std::vector<float> uv;
    closedStrip(v, t, uv, e.outer, e.inner, along);
    MeshRenderer& r = meshObject(world, look, "RoadMarkings", std::move(v), std::move(t));
    r.uvs = std::move(uv);
    r.texture = "road";
    if (auto* old = road.surface->getComponent<MeshRenderer>()) old->setEnabled(false);
  }

  // Kerbs: 0.9 m strips just outside both edges where the road bends, red and white in turn.
  {
    std::vector<Vector3> v;
    std::vector<int> t;
    std::vector<Color> colors;
    const Color red{0.82f, 0.08f, 0.08f, 1}, white{0.95f, 0.95f, 0.95f, 1};
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      if (radiusAt(e, i) > kKerbRadius || radiusAt(e, j) > kKerbRadius) continue;
      const Color& c = (i / 2) % 2 ? red : white;  // about 3 m each
      for (int side = 0; side < 2; ++side) {
        const Vector3& ei = side ? e.inner[i] : e.outer[i];
        const Vector3& ej = side ? e.inner[j] : e.outer[j];
        const Vector3 oi = (side ? e.inner[i] - e.outer[i] : e.outer[i] - e.inner[i]).normalized() * 0.9f;
        const Vector3 oj = (side ? e.inner[j] - e.outer[j] : e.outer[j] - e.inner[j]).normalized() * 0.9f;
        const Vector3 up{0, 0.03f, 0};
        const int b = static_cast<int>(v.size());
        v.insert(v.end(), {ei + up, ej + up, ej + oj + up, ei + oi + up});
        colors.insert(colors.end(), {c, c, c, c});
        t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
    }
    if (!v.empty()) {
      GameObject& o = world.createObject("Kerbs", &look.transform());
      auto& r = o.addComponent<MeshRenderer>();
      r.setMesh(std::move(v), std::move(t), std::move(colors));
      r.castShadows = false;
    }
  }

  // Grass on the verges (the collider's mesh keeps drawing them, now textured) and on a band of
  // ground beyond the barriers, a little lower so the two never fight where they meet.
  if (road.verges)
    if (auto* r = road.verges->getComponent<MeshRenderer>()) {
      r->texture = "grass";
      r->textureScale = 6;
      r->color = Color::white();
    }
  {
    std::vector<Vector3> innerFar(n), innerBand(n), outerFar(n), outerBand(n);
    for (size_t i = 0; i < n; ++i) {
      Vector3 across = e.inner[i] - e.outer[i];
      across.y = 0;
      across = across.normalized();
      const Vector3 down{0, -0.05f, 0}, lower{0, -0.6f, 0};
      innerFar[i] = e.inner[i] + across * vergeWidth + down;
      innerBand[i] = e.inner[i] + across * (vergeWidth + kGroundBand) + lower;
      outerFar[i] = e.outer[i] - across * vergeWidth + down;
      outerBand[i] = e.outer[i] - across * (vergeWidth + kGroundBand) + lower;
    }
    std::vector<Vector3> v;
    std::vector<int> t;
    std::vector<float> uv;
    closedStrip(v, t, uv, innerFar, innerBand, along);
    closedStrip(v, t, uv, outerBand, outerFar, along);
    MeshRenderer& r = meshObject(world, look, "GroundBeyond", std::move(v), std::move(t));
    r.texture = "grass";
    r.textureScale = 6;
  }
  // Barriers: the striped block model repeated along each box (the box itself, striped, stands
  // in when the model cannot be loaded). Drawing only: the colliders stay as they are.
  if (road.barriers)
    for (Engine::Transform* b : road.barriers->transform().children())
      if (auto* r = b->gameObject().getComponent<MeshRenderer>()) {
        r->texture = "barrier";
        r->textureScale = 2;  // 0.5 m stripes, as the blocks have
        r->color = Color::white();
        r->model = "barrier";
        r->modelDistance = kBlocksShownWithin;
        r->setInstances(BarrierBlocks(r->size, r->offset));
      }
}

std::vector<Engine::Matrix4x4> BarrierBlocks(const Vector3& size, const Vector3& centre) {
  const int n = std::max(1, static_cast<int>(std::lround(size.z / kBlockLength)));
  const float length = size.z / static_cast<float>(n);
  std::vector<Engine::Matrix4x4> out;
  out.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const Vector3 at =
        centre + Vector3{0, -0.5f * size.y, (static_cast<float>(k) + 0.5f) * length - 0.5f * size.z};
    out.push_back(
        Engine::Matrix4x4::TRS(at, Engine::Quaternion::identity(),
                               {size.x / kBlockThickness, size.y / kBlockHeight, length / kBlockLength}));
  }
  return out;
}

SceneryReport PlantScenery(Engine::World& world, const RoadObject& road, uint64_t seed) {
  SceneryReport report;
  const RoadEdges e = RoadEdges::Of(road);
  const float vergeWidth = e.vergeWidth;
  const size_t n = e.size();
  if (n < 3) return report;
  // A generator of its own: the scenery never shifts the world's random draws (cones, riders).
  std::mt19937_64 rng(seed ^ 0x5ce7e5eedULL);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  GameObject& root = world.createObject("Scenery");

  std::vector<Vector3> centres(n);
  for (size_t i = 0; i < n; ++i) centres[i] = e.centre(i);
  // Nearest centre-line point, horizontally (a coarse scan, then the neighbourhood).
  auto nearest = [&](const Vector3& p) {
    float best = 1e18f;
    for (size_t i = 0; i < n; i += 4) {
      Vector3 d = centres[i] - p;
      d.y = 0;
      best = std::min(best, d.sqrMagnitude());
    }
    return std::sqrt(best);
  };

  // Copies are gathered per stretch of road and side into one renderer per model, so the
  // viewer draws a stretch in one call and leaves out the stretches out of view.
  enum Kind { kTree, kShrub, kRock };
  std::vector<Engine::Matrix4x4> copies[2][3];
  Vector3 origin[2];
  float run = 0;
  auto flush = [&] {
    for (int side = 0; side < 2; ++side)
      for (int kind = 0; kind < 3; ++kind) {
        auto& list = copies[side][kind];
        if (list.empty()) continue;
        GameObject& o = world.createObject(kind == kTree    ? "Trees"
                                           : kind == kShrub ? "Shrubs"
                                                            : "Rocks",
                                           &root.transform());
        o.transform().setPosition(origin[side]);
        auto& r = o.addComponent<MeshRenderer>();
        r.model = kind == kRock ? "rock" : "tree";
        r.size = Vector3::zero();  // nothing stands in for a model that cannot be loaded
        // The low ones' shadows would fall behind the barriers, where no camera looks closely.
        r.castShadows = kind == kTree;
        r.setInstances(std::move(list));
        list.clear();
      }
    run = 0;
  };
  auto plant = [&](int side, Vector3 at, Kind kind, float dist) {
    if (copies[side][0].empty() && copies[side][1].empty() && copies[side][2].empty()) origin[side] = at;
    // Shrubs are the tree squat; rocks lie flatter the bigger they are.
    const float s = kind == kTree    ? 0.8f + 0.7f * unit(rng)
                    : kind == kShrub ? 0.7f + 0.4f * unit(rng)
                                     : 0.7f + 1.1f * unit(rng);
    const Vector3 scale = kind == kTree    ? Vector3{s, s, s}
                          : kind == kShrub ? Vector3{s, s * (0.35f + 0.15f * unit(rng)), s}
                                           : Vector3{s, s * 0.75f, s};
    copies[side][kind].push_back(
        Engine::Matrix4x4::TRS(at - origin[side], Engine::Quaternion::euler(0, unit(rng) * 360, 0), scale));
    (kind == kTree ? report.trees : kind == kShrub ? report.shrubs : report.rocks)++;
    report.nearestToCentre = std::min(report.nearestToCentre, dist);
  };

  for (size_t i = 0; i < n; ++i) {
    run += (centres[(i + 1) % n] - centres[i]).magnitude();
    const float halfWidth = 0.5f * (e.inner[i] - e.outer[i]).magnitude();
    for (int side = 0; side < 2; ++side) {
      // At most one thing a cross-section and side. The follow camera looks down steeply: of the
      // ground beyond the barriers it sees only a strip close behind them, at the top of the
      // picture, so rocks and shrubs stand there, trees behind them and a few further.
      const float draw = unit(rng);
      Kind kind;
      float behind;  // m behind the barrier line
      if (draw < kLowRowChance) {
        kind = unit(rng) < 0.5f ? kRock : kShrub;
        behind = (kind == kRock ? 1.0f : 2.2f) + 2.5f * unit(rng);
      } else if (draw < kLowRowChance + kTreeRowChance) {
        kind = kTree;
        behind = 4.0f + 8.0f * unit(rng);
      } else if (draw < kLowRowChance + kTreeRowChance + kFarChance) {
        kind = unit(rng) < 0.75f ? kTree : kRock;
        behind = 12.0f + (kGroundBand - 16.0f) * unit(rng);
      } else {
        continue;
      }
      Vector3 across = side ? e.inner[i] - e.outer[i] : e.outer[i] - e.inner[i];
      across.y = 0;
      across = across.normalized();
      const Vector3 edge = side ? e.inner[i] : e.outer[i];
      Vector3 at = edge + across * (vergeWidth + behind);
      // Past the barriers of every part of the road, not only of this one (bends fold back).
      const float dist = nearest(at);
      if (dist < halfWidth + vergeWidth + 1.0f) continue;
      at.y -= 0.05f + 0.55f * behind / kGroundBand;  // on the band, which falls away outwards
      plant(side, at, kind, dist);
    }
    if (run > kStretch) flush();
  }
  flush();

  // The gantry over the start, across the road.
  Vector3 dir = e.centre(1) - e.centre(0);
  dir.y = 0;
  GameObject& gantry = world.createObject("StartGantry", &root.transform());
  gantry.transform().setPosition(e.centre(0));
  gantry.transform().setRotation(Engine::Quaternion::lookRotation(dir.normalized()));
  auto& g = gantry.addComponent<MeshRenderer>();
  g.model = "gantry";
  g.size = {14, 0.4f, 0.4f};
  g.offset = {0, 6.2f, 0};
  g.color = {0.85f, 0.1f, 0.1f, 1};
  return report;
}

}  // namespace Ostrel::Scenes

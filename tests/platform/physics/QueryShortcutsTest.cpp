// Queries that take a shortcut past Bullet's per-query broadphase walk must find exactly what
// it finds: short ground rays (the static meshes' grids and a short list of what else lies on
// the ray's layers: bodies on ground layers too), and a fan of sphere casts from one origin
// (one broadphase look-up for all of them).
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

using namespace Engine;

namespace {

constexpr int kGround = 10;
constexpr int kFar = 5;
constexpr int32_t kGroundMask = 1 << kGround;
// The same scene seen with a layer of 20 far boxes added: too many for the shortcut, so Bullet's
// broadphase answers.
constexpr int32_t kBroadphaseMask = kGroundMask | (1 << kFar);

// A 40 m x 40 m mesh of 1 m squares with uneven heights, on the ground layer.
GameObject& bumpyMesh(World& w, float lift = 0) {
  std::vector<Vector3> v;
  std::vector<int> t;
  const int n = 40;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x) {
      const float h =
          0.4f * std::sin(0.7f * static_cast<float>(x)) * std::cos(0.45f * static_cast<float>(z)) +
          0.05f * static_cast<float>((x * 7 + z * 13) % 5);
      v.push_back({static_cast<float>(x) - 20, h, static_cast<float>(z) - 20});
    }
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      t.insert(t.end(), {a, c, b, b, c, d});
    }
  GameObject& o = w.createObject("mesh");
  o.setLayer(kGround);
  o.transform().setPosition({0, lift, 0});
  o.addComponent<MeshCollider>().setMesh(std::move(v), std::move(t));
  return o;
}

void farBoxes(World& w) {
  for (int i = 0; i < 20; ++i) {
    GameObject& b = w.createObject("far");
    b.setLayer(kFar);
    b.transform().setPosition({500.0f + 3.0f * static_cast<float>(i), 0, 500});
    b.addComponent<BoxCollider>().setSize({1, 1, 1});
  }
}

void expectSameHit(World& w, const Vector3& from, const Vector3& dir, float length, const char* what) {
  RaycastHit a, b;
  const bool ha = Physics::raycast(w, from, dir, a, length, kGroundMask);
  const bool hb = Physics::raycast(w, from, dir, b, length, kBroadphaseMask);
  ASSERT_EQ(ha, hb) << what;
  if (!ha) return;
  EXPECT_NEAR(a.distance, b.distance, 1e-5f) << what;
  EXPECT_NEAR((a.point - b.point).magnitude(), 0, 1e-4f) << what;
  EXPECT_NEAR((a.normal - b.normal).magnitude(), 0, 1e-4f) << what;
  EXPECT_EQ(a.collider, b.collider) << what;
}

}  // namespace

TEST(GroundRays, FindWhatTheBroadphaseFindsOnAnUnevenMesh) {
  World w;
  GameObject& mesh = bumpyMesh(w);
  farBoxes(w);
  w.flushPending();
  int hits = 0;
  // Wheel-like rays (short, nearly straight down), slanted ones, long ones across many cells
  // (the mesh's own tree answers those), and rays beside the mesh or stopping short of it.
  for (int i = 0; i < 400; ++i) {
    const float u = static_cast<float>((i * 37) % 400) / 10.0f - 20,
                v = static_cast<float>((i * 91) % 400) / 10.0f - 20;
    // Off the triangles' edges, where two triangles tie and either may answer.
    const Vector3 from(u + 0.0371f + 0.013f * static_cast<float>(i % 7), 1.2f, v + 0.029f);
    expectSameHit(w, from, {0, -1, 0}, 1.7f, "down");
    expectSameHit(w, from, {0.3f, -1, -0.2f}, 2.0f, "slanted");
    expectSameHit(w, from, {1, -0.08f, 0.4f}, 30.0f, "long");
    expectSameHit(w, from, {0, -1, 0}, 0.3f, "short of the ground");
    RaycastHit hit;
    if (Physics::raycast(w, from, Vector3::down(), hit, 1.7f, kGroundMask)) ++hits;
  }
  EXPECT_EQ(hits, 400);
  expectSameHit(w, {30, 1, 0}, {0, -1, 0}, 3.0f, "beside");

  // Moved by code: the ray finds the mesh at its new height.
  RaycastHit before, after;
  ASSERT_TRUE(Physics::raycast(w, {0.3f, 3, 0.3f}, Vector3::down(), before, 10, kGroundMask));
  mesh.transform().setPosition({0, 1, 0});
  ASSERT_TRUE(Physics::raycast(w, {0.3f, 3, 0.3f}, Vector3::down(), after, 10, kGroundMask));
  EXPECT_NEAR(before.distance - after.distance, 1.0f, 1e-4f);
  expectSameHit(w, {2.1f, 3, -4.4f}, {0, -1, 0}, 4.0f, "moved");

  // A new mesh on the same collider replaces the old triangles.
  mesh.getComponent<MeshCollider>()->setMesh({{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}, {0, 2, 1});
  EXPECT_FALSE(Physics::raycast(w, {5, 3, 5}, Vector3::down(), 10, kGroundMask));
  ASSERT_TRUE(Physics::raycast(w, {0, 3, 0}, Vector3::down(), after, 10, kGroundMask));
  EXPECT_NEAR(after.distance, 2.0f, 1e-4f);
}

TEST(GroundRays, FindBodiesAndTriggersOnGroundLayers) {
  World w;
  bumpyMesh(w, -2);
  GameObject& crate = w.createObject("crate");
  crate.setLayer(kGround);
  crate.transform().setPosition({3, 0, 3});
  crate.addComponent<BoxCollider>().setSize({1, 1, 1});
  auto& rb = crate.addComponent<Rigidbody>();
  rb.setMass(5);
  GameObject& zone = w.createObject("zone");
  zone.setLayer(kGround);
  zone.transform().setPosition({-3, 0, -3});
  zone.addComponent<BoxCollider>().setSize({1, 1, 1});
  zone.getComponent<BoxCollider>()->setIsTrigger(true);
  w.flushPending();

  for (int i = 0; i < 2000 && !rb.isSleeping(); ++i) w.step();  // falls onto the mesh, comes to rest
  ASSERT_TRUE(rb.isSleeping());
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast(w, crate.transform().position() + Vector3(0, 3, 0), Vector3::down(), hit, 10,
                               kGroundMask));
  EXPECT_EQ(hit.collider, crate.getComponent<BoxCollider>());
  EXPECT_NEAR(hit.distance, 2.5f, 0.02f);  // its top, 0.5 m above its centre (it may tilt a little)

  // Moved by code while asleep: found at the new place, and no longer at the old one.
  const Vector3 old = crate.transform().position();
  rb.setPosition({8, 0, -6});
  ASSERT_TRUE(Physics::raycast(w, {8, 3, -6}, Vector3::down(), hit, 10, kGroundMask));
  EXPECT_EQ(hit.collider, crate.getComponent<BoxCollider>());
  ASSERT_TRUE(Physics::raycast(w, old + Vector3(0, 3, 0), Vector3::down(), hit, 10, kGroundMask));
  EXPECT_EQ(hit.collider->name(), "mesh");

  // Triggers on the ground layer count as the query says.
  ASSERT_TRUE(
      Physics::raycast(w, {-3, 3, -3}, Vector3::down(), hit, 10, kGroundMask, QueryTriggers::Collide));
  EXPECT_EQ(hit.collider->name(), "zone");
  ASSERT_TRUE(Physics::raycast(w, {-3, 3, -3}, Vector3::down(), hit, 10, kGroundMask, QueryTriggers::Ignore));
  EXPECT_EQ(hit.collider->name(), "mesh");
}

TEST(SphereCastFan, FindsWhatOneSphereCastPerDirectionFinds) {
  World w;
  bumpyMesh(w, -1);
  // Barriers, resting boxes (bodies) and a trigger on the layers the fan sees, and a box on a
  // layer it does not see.
  for (int i = 0; i < 12; ++i) {
    GameObject& b = w.createObject("barrier");
    b.setLayer(12);
    b.transform().setPosition({-15.0f + 2.5f * static_cast<float>(i), 0, 6});
    b.transform().setRotation(Quaternion::euler(0, 10.0f * static_cast<float>(i), 0));
    b.addComponent<BoxCollider>().setSize({0.4f, 0.8f, 2.0f});
  }
  for (int i = 0; i < 6; ++i) {
    GameObject& c = w.createObject("cone");
    c.setLayer(9);
    c.transform().setPosition({-4.0f + 1.7f * static_cast<float>(i), 0.5f, -3});
    c.addComponent<BoxCollider>().setSize({0.4f, 0.7f, 0.4f});
    c.addComponent<Rigidbody>().setMass(2);
  }
  GameObject& zone = w.createObject("zone");
  zone.setLayer(9);
  zone.transform().setPosition({3, 0, 3});
  zone.addComponent<BoxCollider>().setSize({2, 2, 2});
  zone.getComponent<BoxCollider>()->setIsTrigger(true);
  GameObject& unseen = w.createObject("unseen");
  unseen.setLayer(3);
  unseen.transform().setPosition({0, 0.5f, 2});
  unseen.addComponent<BoxCollider>().setSize({1, 1, 1});
  w.flushPending();
  for (int i = 0; i < 30; ++i) w.step();

  constexpr int32_t mask = (1 << 9) | (1 << 12);
  std::array<Vector3, 17> dirs;
  std::array<float, 17> ranges;
  for (size_t i = 0; i < dirs.size(); ++i) {
    const float a = 0.37f * static_cast<float>(i);
    dirs[i] = {std::sin(a), i == 3 ? 0.2f : 0.0f, std::cos(a)};
    ranges[i] = i % 2 ? 5.0f : 15.0f;
  }
  ranges[5] = 0;  // no cast at all
  int seen = 0;
  for (const Vector3& origin : {Vector3(0, 0.5f, 0), Vector3(-6, 0.5f, 3), Vector3(2.5f, 0.5f, 2.5f)})
    for (QueryTriggers triggers : {QueryTriggers::Ignore, QueryTriggers::Collide}) {
      std::array<RaycastHit, 17> hits;
      std::array<bool, 17> found;
      Physics::sphereCastFan(w, origin, 0.75f, dirs, ranges, hits, found, mask, triggers);
      for (size_t i = 0; i < dirs.size(); ++i) {
        RaycastHit one;
        ASSERT_EQ(found[i], Physics::sphereCast(w, origin, 0.75f, dirs[i], one, ranges[i], mask, triggers))
            << i;
        if (!found[i]) continue;
        ++seen;
        EXPECT_NEAR(hits[i].distance, one.distance, 1e-5f) << i;
        EXPECT_NEAR((hits[i].point - one.point).magnitude(), 0, 1e-4f) << i;
        EXPECT_NEAR((hits[i].normal - one.normal).magnitude(), 0, 1e-4f) << i;
        EXPECT_EQ(hits[i].collider, one.collider) << i;
      }
    }
  EXPECT_GT(seen, 20);
}

TEST(GroundRays, AGroundOfAFewHugeTrianglesIsFoundEverywhere) {
  World w;
  GameObject& g = w.createObject("plain");
  g.setLayer(kGround);
  g.addComponent<MeshCollider>().setMesh(
      {{-50000, 0, -50000}, {50000, 0, -50000}, {-50000, 0, 50000}, {50000, 1, 50000}}, {0, 2, 1, 1, 2, 3});
  farBoxes(w);
  w.flushPending();
  for (const Vector3& p :
       {Vector3(0.3f, 5, 0.7f), Vector3(-49000, 5, 48000), Vector3(31234.5f, 5, -20000.25f)}) {
    expectSameHit(w, p, {0, -1, 0}, 10, "huge");
    EXPECT_TRUE(Physics::raycast(w, p, Vector3::down(), 10, kGroundMask)) << p.x;
  }
}

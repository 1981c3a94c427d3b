// Costs of the queries and the step the riders lean on: casts against a long triangle strip
// and a row of boxes, and one step of a world of falling bodies.
#include <benchmark/benchmark.h>

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

using namespace Engine;

namespace {
// A 2 km strip of 4,000 triangles on layer 10 and 200 boxes on layer 12 beside it.
void buildStrip(World& w) {
  std::vector<Vector3> v;
  std::vector<int> t;
  for (int i = 0; i <= 2000; ++i) {
    float z = static_cast<float>(i);
    v.push_back({-5, 0, z});
    v.push_back({5, 0, z});
    if (i > 0) {
      int a = 2 * (i - 1);
      t.insert(t.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
  }
  GameObject& road = w.createObject("road");
  road.setLayer(Ostrel::GameLayer::Road);
  road.addComponent<MeshCollider>().setMesh(std::move(v), std::move(t));
  for (int i = 0; i < 200; ++i) {
    GameObject& b = w.createObject("barrier");
    b.setLayer(Ostrel::GameLayer::Barrier);
    b.transform().setPosition({6, 0.5f, 10.0f * static_cast<float>(i)});
    b.addComponent<BoxCollider>().setSize({0.5f, 1, 8});
  }
  w.flushPending();
}

void BM_RaycastDownOnMesh(benchmark::State& s) {
  World w;
  buildStrip(w);
  RaycastHit hit;
  float z = 0;
  for (auto _ : s) {
    z = z > 1990 ? 0 : z + 0.7f;
    benchmark::DoNotOptimize(
        Physics::raycast(w, {0, 1, z}, {0, -1, 0}, hit, 2, Layer::maskOf(Ostrel::GameLayer::Road)));
  }
}
BENCHMARK(BM_RaycastDownOnMesh);

void BM_SphereCastAcrossBoxes(benchmark::State& s) {
  World w;
  buildStrip(w);
  RaycastHit hit;
  float z = 0;
  const int32_t mask = Layer::maskOf(Ostrel::GameLayer::Cone) | Layer::maskOf(Ostrel::GameLayer::Barrier);
  for (auto _ : s) {
    z = z > 1990 ? 0 : z + 0.7f;
    benchmark::DoNotOptimize(Physics::sphereCast(w, {0, 0.6f, z}, 0.5f, {1, 0, 0.3f}, hit, 15, mask));
  }
}
BENCHMARK(BM_SphereCastAcrossBoxes);

void BM_StepWithBodies(benchmark::State& s) {
  World w;
  buildStrip(w);
  for (int i = 0; i < s.range(0); ++i) {
    GameObject& b = w.createObject("body");
    b.transform().setPosition({0, 1.0f + static_cast<float>(i % 4), 5.0f * static_cast<float>(i / 4)});
    b.addComponent<BoxCollider>().setSize({0.5f, 0.5f, 0.5f});
    b.addComponent<Rigidbody>().setMass(2);
  }
  w.step();
  for (auto _ : s) w.step();
}
BENCHMARK(BM_StepWithBodies)->Arg(8)->Arg(200);
}  // namespace

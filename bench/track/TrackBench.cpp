// Cost of tracking a rider on the shipped road, and of the road's colliders in a physics step
// and in the riders' sensing.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/GameLayers.h"
#include "platform/core/Assets.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "race/track/RoadObject.h"

namespace {

using Engine::Vector3;
using namespace Ostrel;

std::string roadFile() { return Engine::Assets::path("roads/default_road.json"); }

// One UpdateInfo of a rider moving along the road at ~30 m/s with decisions every 0.1 s (about
// two frames per update), weaving across the road.
void BM_UpdateInfo(benchmark::State& state) {
  Engine::World world;
  RoadObject r = LoadRoadObject(world, roadFile());
  Road& road = *r.road;
  road.Initialize();
  const int n = road.frameCount();
  std::vector<Vector3> path;
  for (int k = 0; k < n; k += 2)
    path.push_back(
        road.GetFrame(k).WorldPosition({3.0f * std::sin(static_cast<float>(k) * 0.05f), 0.5f, 0.2f}));
  VehicleInfo info;
  info.setForward(road.GetFrame(0).Forward());
  info.setPosition(path[0]);
  road.UpdateInfo(info, road.GetFrame(0), Road::disqualifyThreshold);
  size_t i = 0;
  for (auto _ : state) {
    info.setPosition(path[i]);
    benchmark::DoNotOptimize(&road.UpdateInfo(info));
    if (++i == path.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateInfo);

// A world step with the whole road object (surface, verges, barriers) and, with the argument,
// its cone layout (dynamic cones that start asleep), plus 8 falling boxes standing in for
// riders so the step has moving bodies.
void BM_StepWithRoad(benchmark::State& state) {
  Engine::World world;
  RoadObjectSettings s;
  s.spawnCones = state.range(0) != 0;
  RoadObject r = LoadRoadObject(world, roadFile(), s);
  r.road->Initialize();
  for (int k = 0; k < 8; ++k) {
    const Frame& f = r.road->GetFrame(k * 200);
    auto& box = world.createObject("Rider");
    box.setLayer(Ostrel::GameLayer::Motorcycle);
    box.transform().setPosition(f.Position() + Vector3(0, 0.6f, 0));
    box.addComponent<Engine::Rigidbody>().setMass(200);
    box.addComponent<Engine::BoxCollider>().setSize({0.6f, 1.0f, 2.0f});
  }
  world.flushPending();
  for (int i = 0; i < 5; ++i) world.step();
  for (auto _ : state) world.step();
  state.counters["barriers"] = r.barrierCount;
  state.counters["cones"] = r.road->conesParent() ? r.road->conesParent()->transform().childCount() : 0;
}
BENCHMARK(BM_StepWithRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One of the riders' sphere casts (0.75 m, 15 m, mask 4608) from the road, towards the side
// where the barrier stands beyond the verge, with cones laid out.
void BM_SphereCastFromRoad(benchmark::State& state) {
  Engine::World world;
  RoadObjectSettings s;
  s.spawnCones = true;
  RoadObject r = LoadRoadObject(world, roadFile(), s);
  r.road->Initialize();
  world.flushPending();
  world.step();
  const int n = r.road->frameCount();
  int k = 0;
  Engine::RaycastHit hit;
  for (auto _ : state) {
    const Frame& f = r.road->GetFrame(k);
    benchmark::DoNotOptimize(Engine::Physics::sphereCast(world, f.WorldPosition({0, 0.75f, 0}), 0.75f,
                                                         f.Forward(), hit, 15, 4608));
    k = (k + 7) % n;
  }
}
BENCHMARK(BM_SphereCastFromRoad)->Unit(benchmark::kMicrosecond);

}  // namespace

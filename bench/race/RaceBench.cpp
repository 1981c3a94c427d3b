// Throughput of the race: rider-decisions per second of the real race scene (shipped road,
// cones, 8 riders, autopilot) on one thread, and the cost of its parts: the physics step, the
// wheel updates and stabiliser of one rider's action step, one rider's 17 sphere casts, one
// whole observation, and deciding for the field (autopilot, and an MLP of a trained policy's
// size for comparison).
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/agents/Academy.h"
#include "platform/agents/Mlp.h"
#include "platform/physics/PhysicsWorld.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceScene.h"
#include "wheel/VexaWheelComponent.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;

struct Race {
  explicit Race(int riders = 8) : world(1) {
    settings = RaceSettings::Load(DefaultRaceSettingsPath());
    pilot = std::make_shared<AutopilotPolicy>(MakeAutopilot(settings));
    RaceSceneOptions o;
    o.riders = riders;
    scene = BuildRaceScene(world, settings, o);
    Engine::Agents::Academy::Instance(world).setPolicy(o.behaviourName, pilot);
    world.flushPending();
    for (int i = 0; i < 250; ++i) world.step();  // up to speed, cones met
  }
  RaceSettings settings;
  std::shared_ptr<AutopilotPolicy> pilot;
  Engine::World world;
  RaceScene scene;
};

Race& race() {
  static Race r;
  return r;
}

// The whole fixed step; a decision every decisionPeriod steps per rider.
void BM_RaceStep(benchmark::State& state) {
  Race& r = race();
  for (auto _ : state) r.world.step();
  const double decisionsPerStep =
      static_cast<double>(r.scene.riders.size()) / static_cast<double>(r.settings.agent.decisionPeriod);
  state.counters["rider_decisions_per_s"] = benchmark::Counter(
      decisionsPerStep * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceStep)->Unit(benchmark::kMicrosecond);

// The Bullet step alone (8 motorcycles, cones, barriers, road mesh).
void BM_PhysicsStep(benchmark::State& state) {
  Race& r = race();
  auto& physics = r.world.system<Engine::PhysicsWorld>();
  for (auto _ : state) physics.fixedStep();
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

// One rider's action step without the physics step: two wheel updates and the stabiliser.
void BM_RiderActionStep(benchmark::State& state) {
  Race& r = race();
  ArcadePhysics& body = *r.scene.riders[0]->Physics();
  const float actions[3] = {0.5f, 0, 0.1f};
  for (auto _ : state) {
    body.OnAgentAction(actions, 0.02f);
    body.Stabilize();
  }
}
BENCHMARK(BM_RiderActionStep)->Unit(benchmark::kMicrosecond);

void BM_WheelUpdates(benchmark::State& state) {
  Race& r = race();
  ArcadePhysics& body = *r.scene.riders[0]->Physics();
  const float actions[3] = {0.5f, 0, 0.1f};
  for (auto _ : state) body.OnAgentAction(actions, 0.02f);
}
BENCHMARK(BM_WheelUpdates)->Unit(benchmark::kMicrosecond);

// 17 sphere casts of one rider.
void BM_SphereCastPass(benchmark::State& state) {
  Race& r = race();
  MotorcycleAgent& a = *r.scene.riders[0];
  const Engine::Vector3 origin = a.transform().position() + Engine::Vector3(0, 0.5f, 0);
  for (auto _ : state) a.CastRays(origin);
}
BENCHMARK(BM_SphereCastPass)->Unit(benchmark::kMicrosecond);

// One whole observation (tracking, 63 values, 17 casts, 2 wheel probes).
void BM_Observation(benchmark::State& state) {
  Race& r = race();
  MotorcycleAgent& a = *r.scene.riders[0];
  std::vector<float> out(63);
  for (auto _ : state) {
    Engine::Agents::VectorSensor sensor(out);
    a.CollectObservations(sensor);
  }
}
BENCHMARK(BM_Observation)->Unit(benchmark::kMicrosecond);

// Deciding for 8 riders: the autopilot, and a 63-128-128-3 MLP as a trained policy would be.
void BM_AutopilotDecide8(benchmark::State& state) {
  Race& r = race();
  Engine::Agents::StepBatch batch;
  auto& b = batch.obtain("Rider", 63, 3);
  for (int i = 0; i < 8; ++i) {
    const int row = b.addDecision({0, i}, 0);
    std::copy(r.scene.riders[0]->GetObservations().begin(), r.scene.riders[0]->GetObservations().end(),
              b.observationRow(row).begin());
  }
  Engine::Agents::PolicyWorkspace ws;
  for (auto _ : state) r.pilot->decide(b.observations(), b.actions(), ws);
}
BENCHMARK(BM_AutopilotDecide8)->Unit(benchmark::kMicrosecond);

void BM_MlpInference8(benchmark::State& state) {
  const auto policy =
      Engine::Agents::MlpPolicy::random(63, 3, {128, 128}, Engine::Agents::Activation::Tanh, 1);
  Engine::Agents::RowMatrix obs = Engine::Agents::RowMatrix::Random(8, 63);
  Engine::Agents::RowMatrix act(8, 3);
  Engine::Agents::MlpWorkspace ws;
  for (auto _ : state) {
    policy.evaluate(Engine::Agents::ConstRowMatrixMap(obs.data(), 8, 63),
                    Engine::Agents::RowMatrixMap(act.data(), 8, 3), ws);
    benchmark::DoNotOptimize(act.data());
  }
}
BENCHMARK(BM_MlpInference8)->Unit(benchmark::kMicrosecond);

}  // namespace

// Throughput of the race: rider-decisions per second of the real race scene (shipped road,
// cones, 8 riders, the autopilot or the shipped trained policy) on one thread, beside the plain
// Bullet program of bench/peer (interleaved on the same thread, as a ratio); K worlds in one
// process against K separate processes; the split of a step's cost; and the cost of its parts:
// the physics step, the wheel updates and stabiliser of one rider's action step, one rider's 17
// sphere casts, one whole observation, and deciding for the field (autopilot, and an MLP of a
// trained policy's size for comparison).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "PeerLayout.h"
#include "Scaling.h"
#include "platform/core/Assets.h"
#include "platform/physics/Physics.h"

#include "platform/agents/Academy.h"
#include "platform/agents/Mlp.h"
#include "platform/physics/PhysicsWorld.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceScene.h"
#include "wheel/VexaWheelComponent.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;

// Who rides: the autopilot, or the shipped trained policy.
enum class Rider { Autopilot, Trained };

struct Race {
  explicit Race(Rider rider = Rider::Autopilot, int riders = 8) : world(1) {
    settings = RaceSettings::Load(DefaultRaceSettingsPath());
    pilot = std::make_shared<AutopilotPolicy>(MakeAutopilot(settings));
    RaceSceneOptions o;
    o.riders = riders;
    scene = BuildRaceScene(world, settings, o);
    auto& academy = Engine::Agents::Academy::Instance(world);
    if (rider == Rider::Trained)
      academy.loadPolicy(o.behaviourName, Engine::Assets::path("policies/rider.safetensors"));
    else
      academy.setPolicy(o.behaviourName, pilot);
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

Race& trainedRace() {
  static Race r(Rider::Trained);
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

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Our race and the plain Bullet program, in turns of 50 steps on this thread, from one run;
// the race ridden by the autopilot (trained:0) or the shipped trained policy (trained:1).
void BM_RaceVsPeer(benchmark::State& state) {
  Race& r = state.range(0) ? trainedRace() : race();
  static std::unique_ptr<Peer::World> peer = [] {
    Engine::World layoutWorld(1);
    const auto settings = RaceSettings::Load(DefaultRaceSettingsPath());
    const auto scene = BuildRaceScene(layoutWorld, settings);
    layoutWorld.step();  // cones laid out, riders placed
    auto p = std::make_unique<Peer::World>(Peer::LayoutOf(layoutWorld, scene));
    for (int i = 0; i < 250; ++i) p->step();  // up to speed, as the race is
    return p;
  }();
  double ours = 0, theirs = 0;
  long steps = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 50; ++i) r.world.step();
    const auto t1 = Clock::now();
    for (int i = 0; i < 50; ++i) peer->step();
    const auto t2 = Clock::now();
    ours += seconds(t0, t1);
    theirs += seconds(t1, t2);
    steps += 50;
  }
  const double perStep = static_cast<double>(r.scene.riders.size()) / r.settings.agent.decisionPeriod;
  state.counters["race_decisions_per_s"] = perStep * static_cast<double>(steps) / ours;
  state.counters["peer_decisions_per_s"] = perStep * static_cast<double>(steps) / theirs;
  state.counters["ratio"] = theirs / ours;  // > 1: the race is faster
  state.counters["peer_mean_speed"] = peer->meanSpeed();
}
BENCHMARK(BM_RaceVsPeer)->ArgName("trained")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// K worlds (T computing at once) of 60 simulated seconds on K cores (the first K of the
// affinity mask): in one process through the runner, and as K processes; efficiency against
// K times one world stepped alone, measured in the same run.
void BM_Worlds(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const long steps = 3000;
  const RaceSettings settings = RaceSettings::Load(DefaultRaceSettingsPath());
  double one = 0, inProcess = 0, processes = 0;
  int cores = 0;
  for (auto _ : state) {
    one = RaceBench::OneWorldRate(settings, steps);
    RaceBench::OnCores onCores(k);
    cores = onCores.cores();
    inProcess = RaceBench::InProcessRate(settings, k, steps, threads);
    processes = RaceBench::ProcessesRate(settings, k, steps);
  }
  const double expected = std::min({k, threads, cores}) * one;
  state.counters["cores"] = cores;
  state.counters["one_world_per_s"] = one;
  state.counters["in_process_per_s"] = inProcess;
  state.counters["processes_per_s"] = processes;
  state.counters["in_process_eff"] = inProcess / expected;
  state.counters["processes_eff"] = processes / (std::min(k, cores) * one);
  state.counters["in_process_vs_processes"] = inProcess / processes;
}
BENCHMARK(BM_Worlds)
    ->ArgNames({"worlds", "threads"})
    ->Args({1, 1})
    ->Args({2, 2})
    ->Args({4, 4})
    ->Args({6, 5})
    ->Args({8, 8})
    ->Args({14, 14})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Where a step's time goes, in microseconds per fixed step: the Bullet step (with its
// bookkeeping: moved transforms in, poses out, contacts), the riders' ground
// rays (two wheels and four stabilisers each), their sphere casts (17 per decision), the wheel
// and stabiliser maths (their action steps less the ground rays), and the framework (the rest:
// observations less casts, decisions, hooks, bookkeeping).
void BM_StepCostSplit(benchmark::State& state) {
  Race& r = race();
  auto& physics = r.world.system<Engine::PhysicsWorld>();
  const int n = 200;
  const float actions[3] = {0.5f, 0, 0.1f};
  double total = 0, step = 0, rays = 0, casts = 0, action = 0;
  for (auto _ : state) {
    const double inBullet = physics.stepSeconds();
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) r.world.step();
    total += seconds(t0, Clock::now());
    step += physics.stepSeconds() - inBullet;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
      for (MotorcycleAgent* a : r.scene.riders) {
        ArcadePhysics& body = *a->Physics();
        for (auto* w : {body.WheelF, body.WheelR}) {
          Engine::RaycastHit hit;
          Engine::Physics::raycast(r.world, w->transform().position(), -w->transform().up(), hit, 0.62f,
                                   3072);
        }
        for (Engine::Transform* s : body.stabilizers) {
          Engine::RaycastHit hit;
          Engine::Physics::raycast(r.world, s->position(), -s->up(), hit, 2.0f, 3072);
        }
      }
    rays += seconds(t0, Clock::now());
    t0 = Clock::now();
    for (int i = 0; i < n / r.settings.agent.decisionPeriod; ++i)
      for (MotorcycleAgent* a : r.scene.riders)
        a->CastRays(a->transform().position() + Engine::Vector3(0, 0.5f, 0));
    casts += seconds(t0, Clock::now());
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
      for (MotorcycleAgent* a : r.scene.riders) {
        a->Physics()->OnAgentAction(actions, 0.02f);
        a->Physics()->Stabilize();
      }
    action += seconds(t0, Clock::now());
  }
  const double per = 1e6 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
  state.counters["total_us"] = total * per;
  state.counters["bullet_step_us"] = step * per;
  state.counters["ground_rays_us"] = rays * per;
  state.counters["sphere_casts_us"] = casts * per;
  state.counters["wheel_maths_us"] = (action - rays) * per;
  state.counters["framework_us"] = (total - step - action - casts) * per;
}
BENCHMARK(BM_StepCostSplit)->Unit(benchmark::kMillisecond);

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

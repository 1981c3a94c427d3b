// Batched policy inference and the framework around it.
//   BM_MlpInference/batch/exact: one evaluation of the riders' network shape (63 inputs, two
//     hidden layers of 128 with tanh, 3 outputs) for a batch; per_agent is the cost per row.
//     exact:1 is the academy's default (batch-invariant), exact:0 plain Eigen.
//   BM_AcademyStep/agents: one academy step of N trivial agents deciding with that network
//     (observe all, one batched inference, act): the framework's overhead on top of inference.
//   BM_RunnerRound/worlds: one round of the vectorised runner over K worlds of 8 such agents.
#include <benchmark/benchmark.h>

#include "platform/agents/Academy.h"
#include "platform/agents/Mlp.h"
#include "platform/agents/VectorRunner.h"
#include "platform/core/Random.h"

using namespace Engine;
using namespace Engine::Agents;

namespace {

constexpr int kObs = 63, kActions = 3;

std::shared_ptr<const MlpPolicy> riderShapedPolicy(bool exact = true) {
  auto p = std::make_shared<MlpPolicy>(MlpPolicy::random(kObs, kActions, {128, 128}, Activation::Tanh, 1));
  p->exact = exact;
  return p;
}

struct BenchAgent : Agent {
  float phase = 0;
  BenchAgent() {
    behaviour.behaviourName = "Rider";
    behaviour.observationSize = kObs;
    behaviour.continuousActions = kActions;
  }
  void CollectObservations(VectorSensor& s) override {
    for (int i = 0; i < kObs; ++i) s.AddObservation(phase + 0.01f * static_cast<float>(i));
  }
  void OnActionReceived(std::span<const float> a) override {
    phase += 0.001f * a[0];
    AddReward(a[1]);
  }
};

void BM_MlpInference(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  auto policy = riderShapedPolicy(state.range(1) != 0);
  Random rng(3);
  RowMatrix obs(batch, kObs), act(batch, kActions);
  for (Eigen::Index i = 0; i < obs.size(); ++i) obs.data()[i] = rng.range(-1.0f, 1.0f);
  MlpWorkspace ws;
  for (auto _ : state) {
    policy->evaluate(ConstRowMatrixMap(obs.data(), batch, kObs), RowMatrixMap(act.data(), batch, kActions),
                     ws);
    benchmark::DoNotOptimize(act.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["per_agent"] =
      benchmark::Counter(static_cast<double>(batch),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MlpInference)->ArgsProduct({{1, 8, 64}, {1, 0}})->ArgNames({"batch", "exact"});

void BM_AcademyStep(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  World w;
  for (int i = 0; i < agents; ++i) w.createObject("agent").addComponent<BenchAgent>();
  Academy::Instance(w).setPolicy("Rider", riderShapedPolicy());
  w.step();
  for (auto _ : state) w.step();
  state.SetItemsProcessed(state.iterations() * agents);
  state.counters["per_agent"] =
      benchmark::Counter(static_cast<double>(agents),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AcademyStep)->Arg(1)->Arg(8)->Arg(64);

void BM_RunnerRound(benchmark::State& state) {
  const int worlds = static_cast<int>(state.range(0));
  VectorRunner runner({.worlds = worlds, .seed = 1}, [](World& w, int) {
    for (int i = 0; i < 8; ++i) w.createObject("agent").addComponent<BenchAgent>();
  });
  PolicySet policies;
  policies.set("Rider", riderShapedPolicy());
  runner.step(policies);
  for (auto _ : state) runner.step(policies);
  state.SetItemsProcessed(state.iterations() * worlds * 8);
  state.counters["per_agent"] =
      benchmark::Counter(static_cast<double>(worlds * 8),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunnerRound)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace

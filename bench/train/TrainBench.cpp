// Training throughput: rider-decisions per second of rollout collection alone (K race worlds of
// 8 riders in a vectorised runner, one batched decision of a 63-128-128-3 policy per round) and
// of the whole trainer (collection, then PPO updates), for K = 1, 2, 4, 8 and 14 worlds on as
// many threads; and the time of one PPO update per 1,000 samples (4 epochs of 4 minibatches) on
// T = 1, 3 and 6 learner threads (BM_Update/T).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>

#include "platform/agents/Mlp.h"
#include "platform/agents/VectorRunner.h"
#include "platform/core/Assets.h"
#include "train/PpoLearner.h"
#include "train/PpoTrainer.h"
#include "train/RaceEnvironment.h"
#include "train/Random.h"

namespace {

using namespace Ostrel::Train;

// One thread per world, so a row's argument scales both together. Zero baseline seconds leaves out
// the autopilot reference run, which would add time that is not training.
TrainConfig benchConfig(int worlds) {
  TrainConfig c = TrainConfig::Load(DefaultTrainConfigPath());
  c.worlds = worlds;
  c.threads = worlds;
  c.race.baselineSeconds = 0;
  return c;
}

void BM_Collect(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const TrainConfig c = benchConfig(k);
  RaceEnvironment env(c);
  Engine::Agents::RunnerOptions ro;
  ro.worlds = k;
  ro.threads = k;
  ro.seed = 1;
  // The callback holds env by reference, so env is declared before the runner and outlives it.
  Engine::Agents::VectorRunner runner(ro, [&](Engine::World& w, int i) { env.build(w, i, 1); });
  const auto policy = Engine::Agents::MlpPolicy::random(env.observationSize(), 3, {128, 128},
                                                        Engine::Agents::Activation::Tanh, 1);
  Engine::Agents::PolicyWorkspace ws;
  // One round must keep this order: collect hands over the pending observations, decide writes the
  // actions into the same batch, and act passes them back to the worlds. The row count is returned
  // because it is the true number of decisions, whatever number of riders was due.
  auto round = [&] {
    Engine::Agents::StepBatch& batch = runner.collect();
    long rows = 0;
    for (auto& b : batch.behaviours) {
      policy.decide(b.observations(), b.actions(), ws);
      rows += b.size();
    }
    runner.act();
    return rows;
  };
  for (int i = 0; i < 50; ++i) round();  // riders away from the start
  long decisions = 0;
  for (auto _ : state) decisions += round();
  state.counters["decisions_per_s"] =
      benchmark::Counter(static_cast<double>(decisions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Collect)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrainWithLearning(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  TrainConfig c = benchConfig(k);
  // The budget grows with the worlds so that each row does the same number of updates: 2 worlds of
  // 8 riders with a rollout of 128 would collect 2,048 decisions per update, 12,288 in all.
  c.steps = static_cast<long>(k) * c.race.riders * c.ppo.rolloutLength * 6;  // six updates
  RaceEnvironment env(c);
  // The process id keeps the output of benchmark runs going on at the same time apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ostrel-bench-train-" + std::to_string(getpid()));
  long decisions = 0;
  for (auto _ : state) {
    TrainOptions o;
    o.outDir = dir.string();
    o.progressBar = false;
    o.plot = false;
    // Each iteration trains from a new trainer, with env shared between them.
    const TrainSummary s = PpoTrainer(c, env, o).run();
    decisions += s.decisions;
    // This is overwritten on each pass, unlike the summed decisions; with one iteration set below,
    // it describes the whole row.
    state.counters["learning_share"] = s.learningSeconds / s.wallSeconds;
  }
  std::filesystem::remove_all(dir);
  state.counters["decisions_per_s"] =
      benchmark::Counter(static_cast<double>(decisions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrainWithLearning)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(14)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_Update(benchmark::State& state) {
  const TrainConfig c = benchConfig(1);
  const int n = 8192, obs = 63, threads = static_cast<int>(state.range(0));
  PpoLearner learner(c.network, obs, 3, 1, threads);
  Rng rng(1);
  RowMatrix o(n, obs), a(n, 3);
  for (Eigen::Index i = 0; i < o.size(); ++i) o.data()[i] = static_cast<float>(rng.normal());
  for (Eigen::Index i = 0; i < a.size(); ++i) a.data()[i] = static_cast<float>(rng.normal() * 0.5);
  std::vector<float> adv(n), ret(n), val(n);
  for (int i = 0; i < n; ++i) {
    adv[static_cast<size_t>(i)] = static_cast<float>(rng.normal());
    ret[static_cast<size_t>(i)] = static_cast<float>(rng.normal());
    val[static_cast<size_t>(i)] = 0;
  }
  UpdateBatch batch{&o, &a, adv, ret, val, {}};
  PpoConfig ppo = c.ppo;
  for (auto _ : state) learner.update(batch, ppo, 1e-4f, [&](std::vector<int>& v) { rng.shuffle(v); });
  // Seconds per 1,000 samples (all epochs): thousands of samples per second, inverted.
  state.counters["s_per_1000_samples"] =
      benchmark::Counter(static_cast<double>(n) / 1000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Update)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

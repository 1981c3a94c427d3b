// Data-parallel training on this machine, over loopback:
//   BM_AllReduce/N     one all-reduce (mean) of N floats between 2 ranks, as each minibatch's
//                      gradients are; N = 49,927 is the riders' actor and critic together.
//   BM_DataParallel/R  R ranks of ostrel-train (processes) sharing 8 worlds and 8 threads
//                      evenly, the shipped config for 6 updates: rider-decisions per second,
//                      milliseconds per update (learning, all-reduces included) and per
//                      gradient all-reduce (waits for the slower rank included), from rank 0's
//                      closing summary. Ranks start as the local launcher starts them (OpenMP
//                      threads wait passively, unless OMP_WAIT_POLICY says otherwise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/Assets.h"
#include "platform/distributed/LocalLauncher.h"
#include "platform/distributed/ProcessGroup.h"
#include "train/TrainConfig.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine::Distributed;

GroupSettings loopback(int rank, int world, int port) {
  GroupSettings s;
  s.rank = rank;
  s.worldSize = world;
  s.port = port;
  s.token = newGroupToken();
  s.timeout = std::chrono::seconds(60);
  return s;
}

void BM_AllReduce(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const int port = freeLoopbackPort();
  const auto iterations = static_cast<long>(state.max_iterations);
  GroupSettings s0 = loopback(0, 2, port), s1 = loopback(1, 2, port);
  s1.token = s0.token;
  // Rank 1 answers every all-reduce of rank 0 (the fixed iteration count below).
  std::thread peer([&] {
    auto g = ProcessGroup::join(s1, "bench");
    std::vector<float> v(n, 1.0f);
    for (long i = 0; i < iterations + 1; ++i) g->allReduceMean(v);
  });
  auto g = ProcessGroup::join(s0, "bench");
  std::vector<float> v(n, 2.0f);
  g->allReduceMean(v);  // connections warm
  for (auto _ : state) g->allReduceMean(v);
  peer.join();
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(n * sizeof(float)) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AllReduce)
    ->Arg(49927)
    ->Arg(1'000'000)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The shipped config without the autopilot reference run, its paths made absolute.
fs::path benchConfig(const fs::path& dir) {
  const std::string path = Ostrel::Train::DefaultTrainConfigPath();
  const Ostrel::Train::TrainConfig shipped = Ostrel::Train::TrainConfig::Load(path);
  std::ifstream in(path);
  nlohmann::json j = nlohmann::json::parse(in);
  j["race"]["baselineSeconds"] = 0;
  j["race"]["settings"] = shipped.resolve(shipped.race.settings);
  nlohmann::json roads = nlohmann::json::array();
  for (const std::string& r : shipped.race.roads) roads.push_back(shipped.resolve(r));
  j["race"]["roads"] = roads;
  fs::create_directories(dir);
  std::ofstream(dir / "bench.json") << j.dump(2);
  return dir / "bench.json";
}

void BM_DataParallel(benchmark::State& state) {
  const int ranks = static_cast<int>(state.range(0));
  constexpr int kWorlds = 8, kThreads = 8, kUpdates = 6;
  const fs::path dir = fs::temp_directory_path() / ("ostrel-bench-dp-" + std::to_string(getpid()));
  const fs::path config = benchConfig(dir);
  const Ostrel::Train::TrainConfig c = Ostrel::Train::TrainConfig::Load(config.string());
  const long steps = static_cast<long>(kWorlds) * c.race.riders * c.ppo.rolloutLength * kUpdates;
  nlohmann::json summary;
  for (auto _ : state) {
    const int port = freeLoopbackPort();
    const std::string token = newGroupToken();
    std::vector<pid_t> pids;
    for (int r = 0; r < ranks; ++r) {
      std::vector<std::string> args = {OSTREL_TRAIN_PROGRAM,
                                       "--config",
                                       config.string(),
                                       "--worlds",
                                       std::to_string(kWorlds / ranks),
                                       "--threads",
                                       std::to_string(kThreads / ranks),
                                       "--steps",
                                       std::to_string(steps),
                                       "--out",
                                       (dir / "out").string(),
                                       "--json",
                                       "--quiet",
                                       "--no-plot"};
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) env.emplace_back(*e);
      // As the local launcher starts ranks (LocalLauncher.h), for every row alike.
      if (!std::getenv("OMP_WAIT_POLICY")) env.push_back("OMP_WAIT_POLICY=PASSIVE");
      if (ranks > 1) {
        env.push_back("MASTER_ADDR=127.0.0.1");
        env.push_back("MASTER_PORT=" + std::to_string(port));
        env.push_back("WORLD_SIZE=" + std::to_string(ranks));
        env.push_back("RANK=" + std::to_string(r));
        env.push_back("OSTREL_GROUP_TOKEN=" + token);
      }
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const std::string result = (dir / "summary.json").string();
      const pid_t pid = fork();
      if (pid == 0) {
        if (r == 0) dup2(open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t p : pids) {
      int status = 0;
      waitpid(p, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) {
      state.SkipWithError("a rank failed");
      break;
    }
    std::ifstream in(dir / "summary.json");
    summary = nlohmann::json::parse(in);
  }
  fs::remove_all(dir);
  if (summary.is_null()) return;
  const double updates = summary["updates"].get<double>();
  const double reduces = summary["allReduces"].get<double>();
  state.counters["decisions_per_s"] = summary["decisionsPerSecond"].get<double>();
  state.counters["update_ms"] = 1e3 * summary["learningSeconds"].get<double>() / updates;
  state.counters["allreduce_ms"] =
      reduces > 0 ? 1e3 * summary["allReduceSeconds"].get<double>() / reduces : 0.0;
}
BENCHMARK(BM_DataParallel)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

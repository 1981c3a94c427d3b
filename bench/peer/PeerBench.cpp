// The plain Bullet program on its own: rider-decisions per second of 8 raycast-vehicle cars on
// the shipped road with its cones, sensing like riders (bench/race runs it beside the race).
#include <benchmark/benchmark.h>

#include <memory>

#include "PeerLayout.h"

namespace {

struct Fixture {
  Fixture() : world(1) {
    const auto settings = Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath());
    const auto scene = Ostrel::Scenes::BuildRaceScene(world, settings);
    world.step();  // cones laid out, riders placed
    peer = std::make_unique<Peer::World>(Peer::LayoutOf(world, scene));
    for (int i = 0; i < 250; ++i) peer->step();  // up to speed
  }
  Engine::World world;
  std::unique_ptr<Peer::World> peer;
};

void BM_PeerStep(benchmark::State& state) {
  static Fixture f;
  const long before = f.peer->decisions();
  for (auto _ : state) f.peer->step();
  state.counters["rider_decisions_per_s"] =
      benchmark::Counter(static_cast<double>(f.peer->decisions() - before), benchmark::Counter::kIsRate);
  state.counters["mean_speed"] = f.peer->meanSpeed();
  state.counters["recoveries"] = static_cast<double>(f.peer->recoveries());
}
BENCHMARK(BM_PeerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

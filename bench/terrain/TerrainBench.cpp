// Cost of one dent: the patch read, dented and written, then the band clamp over the whole
// grid with the full read and write it needs (and the height-field collider kept in step).
#include <benchmark/benchmark.h>

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/heightmap/Terrain.h"
#include "platform/physics/Colliders.h"
#include "terrain/TerrainController.h"

using namespace Engine;

static void BM_Deform(benchmark::State& state) {
  const int res = static_cast<int>(state.range(0));
  World w;
  w.log().setSink(nullptr);  // the three log lines cost whatever the sink costs
  GameObject& obj = w.createObject("Terrain");
  obj.setLayer(Ostrel::GameLayer::PostProcessing);
  Terrain::create(obj, res, {1000, 100, 1000}, 0.5f);
  TerrainController& c = obj.addComponent<TerrainController>();
  w.flushPending();
  float x = 300;
  for (auto _ : state) {
    c.Deform({x, 50, 500});
    x = x > 700 ? 300 : x + 3;  // a track across the middle
  }
  state.counters["samples"] = static_cast<double>(res) * res;
}
BENCHMARK(BM_Deform)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMicrosecond);

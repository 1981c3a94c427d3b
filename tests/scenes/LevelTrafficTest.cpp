/*
 * Runs a built bicycle level step by step and checks its traffic and its deformable ground. Both
 * tests start from a new world: one samples every car after each step against the waypoint loop,
 * the other moves the bicycle over the mound and compares height grids before, during and after.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/GameLayers.h"
#include "platform/heightmap/Terrain.h"
#include "scenes/LevelTraffic.h"
#include "terrain/TerrainController.h"
#include "terrain/TyreTracks.h"
#include "traffic/AIPath.h"
#include "traffic/SimpleAICarController.h"

using namespace Engine;
using namespace Ostrel::Scenes;

namespace {
// Members initialise in declaration order: the log capture is attached before the level is built,
// and the lookups run once its objects exist.
struct Level : ::testing::Test {
  World w;
  LogCapture log{w.log()};
  BicycleLevel level = BuildBicycleLevelScene(w, BikeSettings{});
  std::vector<SimpleAICarController*> cars = w.findObjectsOfType<SimpleAICarController>();
  TerrainController* mound = w.findObjectOfType<TerrainController>();

  // No hook of the traffic or the terrain failed.
  void expectNoTrafficErrors() {
    // Matches on text alone, so even a harmless message naming one of these classes fails the
    // test.
    for (const auto& l : log.lines())
      for (const char* who : {"SimpleAICarController", "AIPath", "TerrainController", "TyreTracks"})
        EXPECT_EQ(l.text.find(who), std::string::npos) << l.text;
  }
};
}  // namespace

TEST_F(Level, ThreeCarsDriveTheLoopInOrderAndKeepTheirDistance) {
  ASSERT_EQ(cars.size(), 3u);
  AIPath& loop = *w.find("TrafficLoop")->getComponent<AIPath>();
  const auto points = loop.Nodes();
  std::vector<int> reached(3, 0), last(3, 0);
  for (int i = 0; i < 1500; ++i) {  // 30 s
    w.step();
    for (size_t k = 0; k < 3; ++k) {
      if (cars[k]->currentNode() != last[k]) {
        // A car may advance by only one node per step; the modulo lets the last index be followed
        // by 0.
        ASSERT_EQ(cars[k]->currentNode(), (last[k] + 1) % static_cast<int>(points.size()));
        last[k] = cars[k]->currentNode();
        ++reached[k];
      }
      const Vector3 at = cars[k]->transform().position();
      // An up.y of 0.9 is a tilt of about 26 degrees.
      ASSERT_GT(cars[k]->transform().up().y, 0.9f) << cars[k]->name();
      // Close to the loop: within a road width of the nearest waypoint stretch.
      float nearest = 1e9f;
      for (size_t j = 0; j < points.size(); ++j) {
        const Vector3 a = points[j]->position(), b = points[(j + 1) % points.size()]->position();
        const Vector3 ab = b - a;
        // Projects the car onto the stretch: 4 m along a 10 m stretch gives 40 / 100 = 0.4.
        // Clamping keeps q between the two waypoints, which must not coincide.
        const float t = Mathf::clamp01(Vector3::dot(at - a, ab) / ab.sqrMagnitude());
        const Vector3 q = a + ab * t;
        nearest = std::min(nearest, Vector3::distance({at.x, 0, at.z}, {q.x, 0, q.z}));
      }
      ASSERT_LT(nearest, 4.0f) << cars[k]->name() << " at step " << i;
      for (size_t m = k + 1; m < 3; ++m)
        ASSERT_GT(Vector3::distance(at, cars[m]->transform().position()), 5.0f) << "cars keep apart";
    }
  }
  for (int r : reached) EXPECT_GE(r, 20);  // most of a lap each
  expectNoTrafficErrors();
}

TEST_F(Level, BicycleTyresDentTheMoundAndTheLevelsEndMendsIt) {
  ASSERT_NE(mound, nullptr);
  EXPECT_EQ(mound->gameObject().layer(), Ostrel::GameLayer::PostProcessing);
  EXPECT_EQ(w.findObjectsOfType<TyreTracks>().size(), 4u);
  w.step();
  Terrain& terrain = *mound->terrain();
  const HeightGrid saved = mound->originalHeights();
  // Roll the (still frozen) player bicycle over the mound, along the straight.
  GameObject& bike = *level.player;
  for (float z = 200; z < 232; z += 0.2f) {
    // The sampled height is relative to the terrain's base; where the sum is below zero, the
    // bicycle rides at ground level 0.
    const float ground = std::max(0.0f, terrain.transform().position().y + terrain.sampleHeight({104, 0, z}));
    bike.transform().setPosition({104, 0.4f + ground, z});
    w.step();
  }
  const int res = terrain.terrainData().heightmapResolution();
  const HeightGrid now = terrain.terrainData().getHeights(0, 0, res, res);
  ASSERT_NE(now, saved);
  // The rut runs down the middle column; the sides of the mound are untouched.
  EXPECT_LT(now(64, 64), saved(64, 64) - 0.05f);
  // Exact equality, since samples away from the rut must not change at all.
  EXPECT_EQ(now(64, 20), saved(64, 20));
  expectNoTrafficErrors();
  // The level's end writes the saved heights back.
  w.destroy(*mound);
  w.step();
  EXPECT_EQ(terrain.terrainData().getHeights(0, 0, res, res), saved);
}

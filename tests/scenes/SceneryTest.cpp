// The race road's look: markings, kerbs and scenery are render objects only, placed from the
// seed, out beyond the barriers; the race runs exactly as it does without them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/physics/Colliders.h"
#include "platform/render/MeshRenderer.h"
#include "scenes/RaceScene.h"
#include "scenes/RaceSettings.h"
#include "scenes/RiderView.h"
#include "scenes/RoadScenery.h"

namespace {

using Engine::Vector3;
using Engine::World;
namespace S = Ostrel::Scenes;

S::RaceScene race(World& world) {
  S::RaceSceneOptions o;
  o.riders = 2;
  return S::BuildRaceScene(world, S::RaceSettings::Load(S::DefaultRaceSettingsPath()), o);
}

// Where every tree, shrub and rock stands, in world space.
std::vector<Vector3> placed(World& world) {
  std::vector<Vector3> out;
  for (Engine::MeshRenderer* r : world.findObjectsOfType<Engine::MeshRenderer>())
    if (r->model == "tree" || r->model == "rock")
      for (const Engine::Matrix4x4& at : r->instances())
        out.push_back(r->transform().localToWorldMatrix().multiplyPoint(at.getPosition()));
  return out;
}

TEST(RoadScenery, StandsBeyondTheBarriersFromTheSeed) {
  World a(7), b(7), c(8);
  const S::RaceScene sa = race(a), sb = race(b), sc = race(c);
  const S::SceneryReport report = S::PlantScenery(a, sa.road, 7);
  S::PlantScenery(b, sb.road, 7);
  S::PlantScenery(c, sc.road, 8);
  EXPECT_GT(report.trees, 50);
  EXPECT_GT(report.shrubs, 100);
  EXPECT_GT(report.rocks, 100);
  // Past the barriers of every stretch: half the road (at least 4 m) plus the 22 m verge.
  EXPECT_GT(report.nearestToCentre, 26.0f);
  const std::vector<Vector3> pa = placed(a), pb = placed(b), pc = placed(c);
  EXPECT_EQ(pa.size(), static_cast<size_t>(report.trees + report.shrubs + report.rocks));
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ((pa[i] - pb[i]).magnitude(), 0.0f);
  EXPECT_TRUE(pa.size() != pc.size() || (pa[0] - pc[0]).magnitude() > 0.01f);
}

TEST(RoadScenery, KerbsOnTheBendsAndNothingTheRaceCanTouch) {
  World dressed(3), plain(3);
  const S::RaceScene sd = race(dressed), sp = race(plain);
  S::DressRoad(dressed, sd.road);
  S::PaintRoad(dressed, sd.road);
  S::PlantScenery(dressed, sd.road, 3);
  Engine::Transform* kerbs =
      dressed.find("RoadLook") ? dressed.find("RoadLook")->transform().find("Kerbs") : nullptr;
  ASSERT_NE(kerbs, nullptr);
  const auto* k = kerbs->gameObject().getComponent<Engine::MeshRenderer>();
  ASSERT_NE(k, nullptr);
  // The shipped road has straights and bends: kerbs along some of it, not all.
  const size_t sections = S::RoadEdges::Of(sd.road).size();
  EXPECT_GT(k->vertices.size(), 8u * 20);
  EXPECT_LT(k->vertices.size(), 8u * sections * 3 / 4);
  // Red and white in turn.
  const auto red = std::count_if(k->vertexColors.begin(), k->vertexColors.end(),
                                 [](const Engine::Color& c) { return c.r > 0.6f && c.g < 0.2f; });
  EXPECT_GT(red, static_cast<long>(k->vertexColors.size() / 4));
  EXPECT_LT(red, static_cast<long>(k->vertexColors.size() * 3 / 4));
  for (const char* root : {"RoadLook", "Scenery"})
    EXPECT_TRUE(dressed.find(root)->getComponentsInChildren<Engine::Collider>().empty()) << root;
  // The barriers show rows of blocks; their colliders are the plain race's, box for box.
  const auto blocks = sd.road.barriers->getComponentsInChildren<Engine::BoxCollider>();
  const auto bare = sp.road.barriers->getComponentsInChildren<Engine::BoxCollider>();
  ASSERT_EQ(blocks.size(), bare.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i]->size(), bare[i]->size());
    EXPECT_EQ(blocks[i]->center(), bare[i]->center());
    EXPECT_EQ(blocks[i]->transform().position(), bare[i]->transform().position());
    const auto* r = blocks[i]->getComponent<Engine::MeshRenderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->model, "barrier");
    EXPECT_FALSE(r->instances().empty());
  }
  // No colliders and no draws from the world's generator: the race does not change.
  for (int i = 0; i < 300; ++i) {
    dressed.step();
    plain.step();
  }
  for (size_t r = 0; r < sd.riders.size(); ++r)
    EXPECT_EQ((sd.riders[r]->transform().position() - sp.riders[r]->transform().position()).magnitude(),
              0.0f);
}

}  // namespace

TEST(RoadScenery, BarrierBlocksFillTheirBoxEndToEnd) {
  const struct {
    float length;
    size_t blocks;
  } cases[] = {{0.4f, 1}, {2.4f, 1}, {3.0f, 2}, {9.9f, 5}, {40.4f, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Vector3 size{0.4f, 0.8f, c.length}, centre{0, 0.1f, 0};
    const auto at = S::BarrierBlocks(size, centre);
    ASSERT_EQ(at.size(), c.blocks);
    // The block model spans z -1..1 from its base: copies meet end to end from one end of the
    // box to the other, standing on its bottom face, as thick and high as the box.
    float z = -0.5f * c.length;
    for (const Engine::Matrix4x4& m : at) {
      EXPECT_NEAR(m.multiplyPoint({0, 0, -1}).z, z, 1e-4f);
      z = m.multiplyPoint({0, 0, 1}).z;
      EXPECT_NEAR(m.multiplyPoint({0, 0, 0}).y, centre.y - 0.4f, 1e-5f);
      EXPECT_NEAR(m.multiplyPoint({0.2f, 0.8f, 0}).x, 0.2f, 1e-5f);
      EXPECT_NEAR(m.multiplyPoint({0.2f, 0.8f, 0}).y, centre.y + 0.4f, 1e-5f);
    }
    EXPECT_NEAR(z, 0.5f * c.length, 1e-4f);
  }
}

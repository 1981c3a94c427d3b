#include <gtest/gtest.h>

#include <cmath>

#include "terrain/TerrainFixtures.h"

using namespace Engine;

namespace {
// The default-sized map: 513 x 513 samples over 1 km.
struct Map513 : ::testing::Test {
  World w;
  terrainfix::Patch p = terrainfix::patch(w, 513, {1000, 100, 1000}, 0.5f, {-500, 0, -500});
  void SetUp() override { w.flushPending(); }
};
}  // namespace

TEST_F(Map513, CentreDentIsTheParaboloidOfThe50By50PatchAt231) {
  LogCapture log(w.log());
  const HeightGrid saved = terrainfix::all(*p.terrain);
  p.controller->Deform({0, 50, 0});  // the exact centre
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"Deforming", "Width of heightMap:50", "Height of heightMap:50"}));
  EXPECT_EQ(p.controller->heightMapWidth(), 513.0f);
  EXPECT_EQ(p.controller->heightMapHeight(), 513.0f);
  const HeightGrid now = terrainfix::all(*p.terrain);
  // Patch row 25, column 25 of the block at (231, 231) is sample (256, 256).
  EXPECT_NEAR(now(256, 256), 0.5f - 0.3f, 1e-6f);
  int lowered = 0;
  for (int r = 0; r < 513; ++r)
    for (int c = 0; c < 513; ++c) {
      const float d = std::sqrt(static_cast<float>((r - 256) * (r - 256) + (c - 256) * (c - 256)));
      if (d >= 12) {
        ASSERT_EQ(now(r, c), saved(r, c)) << r << ", " << c;
      } else {
        const float t = (d / 12) * (d / 12);
        ASSERT_NEAR(now(r, c), 0.5f - 0.3f * (1 - t), 1e-6f) << r << ", " << c;
        ++lowered;
      }
    }
  EXPECT_EQ(lowered, 437);  // the samples strictly within 12 of the centre, centre included
}

TEST(TerrainController, DentsStopAtTheBandBelowTheSavedHeights) {
  World w;
  terrainfix::Patch p = terrainfix::patch(w, 513, {1000, 100, 1000}, 1.0f, {-500, 0, -500});
  w.flushPending();
  const float expected[] = {0.7f, 0.4f, 0.1f, 0.1f};  // the fourth is held at 1 - 0.9
  for (float e : expected) {
    p.controller->Deform({0, 100, 0});
    EXPECT_NEAR(p.terrain->terrainData().getHeight(256, 256), e, 1e-5f);
  }
  // The band holds next to the centre too, and nothing ever rises above its saved height.
  const HeightGrid now = terrainfix::all(*p.terrain);
  for (float v : now.values()) {
    ASSERT_GE(v, 0.1f - 1e-5f);
    ASSERT_LE(v, 1.0f);
  }
}

TEST_F(Map513, DestructionWritesTheSavedHeightsBack) {
  const HeightGrid saved = terrainfix::all(*p.terrain);
  EXPECT_EQ(p.controller->originalHeights(), saved);
  p.controller->Deform({0, 50, 0});
  p.controller->Deform({100, 50, -40});
  ASSERT_NE(terrainfix::all(*p.terrain), saved);
  w.destroy(*p.controller);
  w.step();
  EXPECT_EQ(terrainfix::all(*p.terrain), saved);
  // The collider the wheels drive on is mended as well.
  EXPECT_EQ(p.obj->getComponent<HeightFieldCollider>()->heights(), saved.values());
}

TEST_F(Map513, APatchPastAnEdgeLeavesTheTerrainUnchanged) {
  const HeightGrid saved = terrainfix::all(*p.terrain);
  struct Case {
    const char* where;
    Vector3 point;
  } cases[] = {{"low x", {-495, 50, 0}},
               {"low z", {0, 50, -499}},
               {"high x", {499, 50, 0}},
               {"high z", {0, 50, 480}},
               {"outside", {-700, 50, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    LogCapture log(w.log());
    EXPECT_THROW(p.controller->Deform(k.point), TerrainError);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Deforming"});
  }
  EXPECT_EQ(terrainfix::all(*p.terrain), saved);
}

TEST(TerrainController, RadialDeformOfAnEmptyOrTinyBlockChangesNothing) {
  World w;
  terrainfix::Patch p = terrainfix::patch(w, 9, {8, 1, 8}, 0.5f);
  w.flushPending();
  struct Case {
    int rows, cols;
  } cases[] = {{0, 0}, {0, 5}, {6, 0}, {3, 3}, {1, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << " x " << k.cols);
    LogCapture log(w.log());
    HeightGrid g(k.rows, k.cols, 0.5f);
    const HeightGrid before = g;
    HeightGrid& out = p.controller->radialDeform(7, 9, g);
    EXPECT_EQ(&out, &g);
    EXPECT_EQ(g, before);
    // The shape is reported as asked, even with no samples in it.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Width of heightMap:" + std::to_string(k.rows),
                                                     "Height of heightMap:" + std::to_string(k.cols)}));
  }
  // A damage radius under 4 therefore leaves the terrain as it was (no NaN written).
  p.controller->setDamageRadius(3);
  const HeightGrid saved = terrainfix::all(*p.terrain);
  p.controller->Deform({4, 1, 4});
  EXPECT_EQ(terrainfix::all(*p.terrain), saved);
}

TEST(TerrainController, NonSquareTerrainWidensThePatchBySizeZOverSizeX) {
  World w;
  // 65 samples over 64 m in x but 128 m in z: the patch is 2 x 16 = 32 columns wide.
  terrainfix::Patch p = terrainfix::patch(w, 65, {64, 10, 128}, 0.5f);
  p.controller->setDamageRadius(16);
  w.flushPending();
  LogCapture log(w.log());
  p.controller->Deform({32, 5, 64});
  EXPECT_TRUE(log.contains("Width of heightMap:16"));
  EXPECT_TRUE(log.contains("Height of heightMap:32"));
  // Block at column 32 - 16 = 16, row 32 - 8 = 24; its centre (row 8, column 16) is sample (32, 32).
  EXPECT_NEAR(p.terrain->terrainData().getHeight(32, 32), 0.2f, 1e-6f);
}

TEST(TerrainController, NeedsATerrainOnItsObject) {
  World w;
  GameObject& o = w.createObject("NoTerrain");
  o.addComponent<TerrainController>();
  LogCapture log(w.log());
  w.flushPending();
  EXPECT_TRUE(log.contains("configuration error"));
  EXPECT_TRUE(log.contains("Terrain on the TerrainController's object"));
}

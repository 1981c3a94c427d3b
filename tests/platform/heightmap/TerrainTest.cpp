/*
 * Checks that heights written through the terrain data reach the stored grid, the collider and the
 * surface that casts and wheels meet. Samples are stored as fractions, and the vertical size turns
 * them into metres, so 0.25 of 4 m is a surface at 1 m. A fixture supplies a small flat terrain
 * for the block rules, and the last case lets a car settle on a larger one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/World.h"
#include "platform/heightmap/Terrain.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/vehicle/CarRig.h"

using namespace Engine;

namespace {
// 9 x 9 samples over 16 m x 16 m (2 m apart), 4 m high, corner at (10, 0, 20).
struct Small : ::testing::Test {
  // Member order matters: obj is made from w, t from obj and d from t, and members are initialised
  // in the order they are declared.
  World w;
  GameObject& obj = w.createObject("Terrain");
  Terrain& t = Terrain::create(obj, 9, {16, 4, 16}, 0.25f);
  TerrainData& d = t.terrainData();
  void SetUp() override {
    obj.transform().setPosition({10, 0, 20});
    w.flushPending();
  }
  // Casts from y = 10, above the 4 m the terrain can reach, down to y = -10. ASSERT cannot be used
  // in a function that returns a value, hence EXPECT.
  float surfaceAt(float x, float z) {
    RaycastHit hit;
    EXPECT_TRUE(Physics::raycast(w, {x, 10, z}, Vector3::down(), hit, 20));
    return hit.point.y;
  }
};
}  // namespace

TEST_F(Small, BlocksAreRowsAlongZAndColumnsAlongXAndTheColliderFollows) {
  HeightGrid block(2, 3);  // 2 rows, 3 columns
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      block(r, c) = 0.5f + 0.1f * static_cast<float>(r) + 0.01f * static_cast<float>(c);
  d.setHeights(4, 1, block);  // column 4, row 1
  EXPECT_EQ(d.getHeights(4, 1, 3, 2), block);
  // Column 6, row 2 is block(1, 2): 0.5 + 0.1 + 0.02 = 0.62.
  EXPECT_FLOAT_EQ(d.getHeight(6, 2), 0.62f);  // column 6, row 2
  EXPECT_FLOAT_EQ(d.getHeight(3, 1), 0.25f);
  // Column 6 is x = 12 m, row 2 is z = 4 m: that is where wheels and casts meet it.
  EXPECT_NEAR(surfaceAt(10 + 12, 20 + 4), 0.62f * 4, 1e-4f);
  EXPECT_NEAR(surfaceAt(10 + 2, 20 + 4), 0.25f * 4, 1e-4f);
  const auto& hf = obj.getComponent<HeightFieldCollider>()->heights();
  EXPECT_FLOAT_EQ(hf[2 * 9 + 6], 0.62f);
  // 11 m along x is halfway between columns 5 and 6, so the result is 0.615 * 4 = 2.46 m.
  EXPECT_NEAR(t.sampleHeight({10 + 11, 0, 20 + 4}), (0.61f + 0.62f) / 2 * 4, 1e-5f);
}

TEST_F(Small, BlocksPastAnEdgeAreRefusedAndNothingChanges) {
  struct Case {
    int x, y, width, height;
  } cases[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {8, 0, 2, 1}, {0, 8, 1, 2},
               {0, 0, 10, 1}, {0, 0, 1, 10}, {0, 0, -1, 1}};
  const HeightGrid before = d.getHeights(0, 0, 9, 9);
  const uint64_t version = d.version();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << " " << k.width << " x " << k.height);
    EXPECT_THROW(d.getHeights(k.x, k.y, k.width, k.height), TerrainError);
    if (k.width >= 0) {
      EXPECT_THROW(d.setHeights(k.x, k.y, HeightGrid(k.height, k.width, 0.9f)), TerrainError);
    }
  }
  EXPECT_EQ(d.getHeights(0, 0, 9, 9), before);
  EXPECT_EQ(d.version(), version);
  EXPECT_NEAR(surfaceAt(18, 28), 1.0f, 1e-4f);
  // The message names the block and the grid.
  try {
    d.getHeights(8, 0, 2, 1);
  } catch (const TerrainError& e) {
    EXPECT_STREQ(
        e.what(),
        "GetHeights: block of 2 x 1 samples at (8, 0) reaches past the edge of the 9 x 9 height map");
  }
  // A block that ends exactly at the edge is fine.
  EXPECT_NO_THROW(d.setHeights(7, 7, HeightGrid(2, 2, 0.5f)));
}

TEST_F(Small, WrittenHeightsStayFractionsOfTheVerticalSize) {
  HeightGrid g(1, 4);
  g(0, 0) = -0.5f;
  g(0, 1) = 1.5f;
  g(0, 2) = std::numeric_limits<float>::quiet_NaN();
  g(0, 3) = 0.75f;
  d.setHeights(0, 0, g);
  const HeightGrid back = d.getHeights(0, 0, 4, 1);
  // Values below 0 and above 1 are clamped to the nearer end and NaN is stored as 0; 0.75 is in
  // range and comes back unchanged.
  EXPECT_EQ(back(0, 0), 0.0f);
  EXPECT_EQ(back(0, 1), 1.0f);
  EXPECT_EQ(back(0, 2), 0.0f);
  EXPECT_EQ(back(0, 3), 0.75f);
}

TEST(Terrain, ACarStandsOnTheTerrainAndSinksIntoADent) {
  World w;
  GameObject& obj = w.createObject("Terrain");
  obj.transform().setPosition({-50, 0, -50});
  Terrain& t = Terrain::create(obj, 101, {100, 2, 100}, 0.5f);  // flat at 1 m, 1 m between samples
  carrig::Car car = carrig::car(w, {0, 2, 0});
  for (int i = 0; i < 150; ++i) w.step();
  const float standing = car.root->transform().position().y;
  // The terms add up to 0.75 - 0.084 = 0.666, so the root should stand near y = 1.666.
  EXPECT_NEAR(standing - 1.0f, 0.1f + 0.3f - 1200 * 9.81f / 4 / 35000 + 0.35f, 0.01f);
  // Lower the whole middle by 0.4 m: the car settles that much lower.
  t.terrainData().setHeights(40, 40, HeightGrid(21, 21, 0.3f));
  // The lowered patch spans -10 to 10 m in x and z at 0.3 * 2 = 0.6 m. A body at rest may have
  // gone to sleep, and would then not follow the ground down.
  car.body->wakeUp();
  for (int i = 0; i < 150; ++i) w.step();
  EXPECT_NEAR(car.root->transform().position().y, standing - 0.4f, 0.01f);
}

#include <gtest/gtest.h>

#include "game/GameLayers.h"
#include "platform/physics/Physics.h"
#include "terrain/TerrainFixtures.h"
#include "terrain/TyreTracks.h"

using namespace Engine;

namespace {
// A 65 x 65 terrain, 1 m between samples, flat at 1 m, with a wheel 0.4 m above it.
struct Track : ::testing::Test {
  World w;
  terrainfix::Patch p = terrainfix::patch(w, 65, {64, 2, 64}, 0.5f, {-32, 0, -32});
  GameObject& wheel = w.createObject("Wheel");
  TyreTracks& tracks = wheel.addComponent<TyreTracks>();
  void SetUp() override {
    Ostrel::GameLayer::registerLayerNames(w.layers());  // the tracks find their layer by name
    p.controller->setDamageRadius(8);
    p.controller->setDamageAmount(0.05f);
    p.controller->setMinHeightClamp(0.1f);
    wheel.transform().setPosition({0, 1.4f, 0});
    tracks.maxDistance = 0.5f;
    w.flushPending();
  }
};
}  // namespace

TEST_F(Track, EachFrameTheRayRunsDownTheWheelsOwnAxisAndIsDrawn) {
  w.debug().setEnabled(true);
  wheel.transform().setRotation(Quaternion::euler(0, 0, 30));  // leaning
  tracks.castSpacing = -1;                                     // look only
  w.step();
  EXPECT_EQ(tracks.origin, wheel.transform().position());
  EXPECT_EQ(tracks.direction, -wheel.transform().up());
  ASSERT_EQ(w.debug().lines().size(), 1u);
  EXPECT_EQ(w.debug().lines()[0].to, tracks.origin + tracks.direction * 0.5f);
  EXPECT_EQ(terrainfix::all(*p.terrain), p.controller->originalHeights());
}

TEST_F(Track, ACastDentsOnlyTerrainOnThePostProcessingLayer) {
  struct Case {
    int layer;
    bool dents;
  } cases[] = {{Ostrel::GameLayer::PostProcessing, true},
               {Layer::Default, false},
               {Ostrel::GameLayer::Ground, false},
               {Ostrel::GameLayer::Road, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.layer);
    p.obj->setLayer(k.layer);
    // The layer reaches Bullet when the collider is added again.
    p.obj->getComponent<HeightFieldCollider>()->setEnabled(false);
    p.obj->getComponent<HeightFieldCollider>()->setEnabled(true);
    const HeightGrid before = terrainfix::all(*p.terrain);
    tracks.cast({{0, 1.4f, 0}, Vector3::down()});
    EXPECT_EQ(terrainfix::all(*p.terrain) != before, k.dents);
  }
  // Out of reach: nothing.
  const HeightGrid before = terrainfix::all(*p.terrain);
  tracks.cast({{0, 1.6f, 0}, Vector3::down()});
  EXPECT_EQ(terrainfix::all(*p.terrain), before);
}

TEST_F(Track, ARollingWheelLeavesATrackAndAWheelAtRestDentsOnce) {
  for (int i = 0; i < 20; ++i) {
    wheel.transform().setPosition({-10.0f + static_cast<float>(i), 1.4f, 0});  // 1 m a frame along x
    w.step();
  }
  const TerrainData& d = p.terrain->terrainData();
  // Every sample along the track was pressed at least the centre depth, the overlapping dents
  // no deeper than the band; beyond it nothing.
  for (int x = 22; x <= 41; ++x) {
    EXPECT_LE(d.getHeight(x, 32), 0.5f - 0.05f + 1e-6f) << x;
    EXPECT_GE(d.getHeight(x, 32), 0.5f - 0.1f - 1e-6f) << x;
  }
  EXPECT_NEAR(d.getHeight(30, 32), 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(d.getHeight(50, 32), 0.5f);
  EXPECT_FLOAT_EQ(d.getHeight(30, 50), 0.5f);
  // At rest: one more dent, then the wheel stays put and so does the ground.
  w.step();
  const float once = d.getHeight(41, 32);
  for (int i = 0; i < 10; ++i) w.step();
  EXPECT_EQ(d.getHeight(41, 32), once);
}

TEST_F(Track, ATrackOffTheEdgeIsLoggedAndChangesNothing) {
  LogCapture log(w.log());
  wheel.transform().setPosition({31, 1.4f, 0});  // the patch would reach past x = 64
  const HeightGrid before = terrainfix::all(*p.terrain);
  w.step();
  EXPECT_TRUE(log.contains("Deforming"));
  EXPECT_TRUE(log.contains("configuration error"));
  EXPECT_TRUE(log.contains("reaches past the edge"));
  EXPECT_EQ(terrainfix::all(*p.terrain), before);
}

TEST_F(Track, APostProcessingObjectWithoutAControllerIsAConfigurationError) {
  GameObject& box = w.createObject("Box");
  box.setLayer(Ostrel::GameLayer::PostProcessing);
  box.transform().setPosition({0, 1.1f, 0});
  box.addComponent<BoxCollider>().setSize({1, 0.1f, 1});
  LogCapture log(w.log());
  w.step();
  EXPECT_TRUE(log.contains("configuration error"));
  EXPECT_TRUE(log.contains("TerrainController on the \"PostProcessing\" object hit"));
  EXPECT_EQ(terrainfix::all(*p.terrain), p.controller->originalHeights());
}

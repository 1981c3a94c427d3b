// The race's default road as shipped: it loads, has the promised size and shape, and its
// colliders put the road, the verges and the barriers where the frames say.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/GameLayers.h"
#include "platform/core/Assets.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "race/track/RoadObject.h"
#include "race/track/TrackFixtures.h"

namespace Ostrel {
namespace {

using Engine::Vector3;
namespace Layer = Engine::Layer;

const std::string kRoadFile = Engine::Assets::path("roads/default_road.json");
// What wheels stand on.
constexpr int32_t kGroundMask =
    Layer::maskOf(Ostrel::GameLayer::Road) | Layer::maskOf(Ostrel::GameLayer::Ground);
constexpr int32_t kObstacleMask = 4608;  // layers 9 and 12: what the riders' sphere casts see

struct ShippedRoad : ::testing::Test {
  Engine::World world;
  RoadObject built;
  Road* road = nullptr;
  void SetUp() override {
    built = LoadRoadObject(world, kRoadFile);
    road = built.road;
    road->Initialize();
    world.flushPending();
  }
  Engine::GameObject* hitObject(const Engine::RaycastHit& h) { return &h.collider->gameObject(); }
};

TEST_F(ShippedRoad, LoadsWithTheSizeAndShapeOfARaceTrack) {
  ASSERT_TRUE(road->isBuilt());
  const int n = road->frameCount();
  EXPECT_GE(n, 1500);
  double length = 0;
  for (int i = 0; i < n; ++i) {
    const Frame& f = road->GetFrame(i);
    const float step = 2 * f.Bounds().extents.z;
    const float width = 2 * f.Bounds().extents.x;
    length += step;
    ASSERT_GE(step, 1.0f) << i;
    ASSERT_LE(step, 2.0f) << i;
    ASSERT_GE(width, 8.0f) << i;
    ASSERT_LE(width, 10.0f) << i;
    // Clockwise loop: Up points up, and the road is gently graded and square.
    ASSERT_GT(f.Up().y, 0.99f) << i;
    ASSERT_NEAR(Vector3::dot(f.Right(), f.Forward()), 0, 0.02f) << i;
  }
  EXPECT_GT(length, 2000);
  EXPECT_FLOAT_EQ(road->Index2Deg(), 360.0f / static_cast<float>(n));
  RecordProperty("crossSections", n);
  RecordProperty("lengthMetres", static_cast<int>(length));
}

TEST_F(ShippedRoad, TracksARiderAllTheWayRound) {
  const int n = road->frameCount();
  VehicleInfo info;
  info.setPosition(road->GetFrame(n - 30).Position());
  info.setForward(road->GetFrame(n - 30).Forward());
  road->UpdateInfo(info, road->GetFrame(n - 30), Road::disqualifyThreshold);
  // Two metres towards the inner edge and a little above the road, one frame per update.
  for (int k = n - 29; k <= n + 30; ++k) {
    const Frame& f = road->GetFrame(k % n);
    info.setPosition(f.WorldPosition({2, 0.8f, 0.3f}));
    info.setForward(f.Forward());
    ASSERT_EQ(road->UpdateInfo(info).Index(), k % n);
    EXPECT_NEAR(info.Deviation(), 2 / f.Bounds().extents.x, 1e-3f);
    EXPECT_NEAR(info.Angle(), 0, 0.5f);
    EXPECT_FALSE(info.IsOffRoad());
  }
}

TEST_F(ShippedRoad, SurfaceVergesAndBarriersStandWhereTheFramesSay) {
  ASSERT_NE(built.surface, nullptr);
  EXPECT_EQ(built.surface->layer(), Ostrel::GameLayer::Road);
  EXPECT_EQ(built.verges->layer(), Ostrel::GameLayer::Ground);
  EXPECT_GT(built.barrierCount, 0);
  const Vector3 down{0, -1, 0};
  for (int i = 0; i < road->frameCount(); i += 97) {
    const Frame& f = road->GetFrame(i);
    const float e = f.Bounds().extents.x;
    Engine::RaycastHit hit;
    // On the road: the road surface, at the frame's plane.
    ASSERT_TRUE(Engine::Physics::raycast(world, f.WorldPosition({0, 5, 0}), down, hit, 20, kGroundMask)) << i;
    EXPECT_EQ(hit.collider->gameObject().layer(), Ostrel::GameLayer::Road);
    EXPECT_NEAR(hit.point.y, f.Position().y, 0.05f);
    // Off the road on either side, out to the disqualification line: the verge.
    for (float x : {e + 1, -(e + 1), 5 * e, -5 * e}) {
      ASSERT_TRUE(Engine::Physics::raycast(world, f.WorldPosition({x, 5, 0}), down, hit, 20, kGroundMask))
          << i << " " << x;
      EXPECT_EQ(hit.collider->gameObject().layer(), Ostrel::GameLayer::Ground) << i << " " << x;
    }
    // The riders' sphere casts see nothing on the road, but find a barrier out beyond the verge.
    const Vector3 eye = f.WorldPosition({0, 0.75f, 0});
    for (const Vector3& dir : {f.Forward(), f.Right(), -f.Right(), -f.Forward()})
      EXPECT_FALSE(Engine::Physics::sphereCast(world, eye, 0.75f, dir, hit, 15, kObstacleMask)) << i;
    for (const Vector3& side : {f.Right(), -f.Right()}) {
      ASSERT_TRUE(Engine::Physics::sphereCast(world, eye, 0.75f, side, hit, 60, kObstacleMask)) << i;
      EXPECT_EQ(hit.collider->gameObject().layer(), Ostrel::GameLayer::Barrier);
      EXPECT_GT(hit.distance, 5 * e - 0.75f);
    }
  }
}

// Every road in assets/roads (the default, the training roads and the held-out ones): it
// builds, runs clockwise (every Up points up), keeps a raceable width and frame spacing, and
// its surface is under every frame.
TEST(CommittedRoads, EachBuildsAClockwiseRaceTrack) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(Engine::Assets::path("roads")))
    if (e.path().extension() == ".json") files.push_back(e.path());
  ASSERT_GE(files.size(), 6u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    Engine::World world;
    RoadObject built = LoadRoadObject(world, file.string());
    built.road->Initialize();
    world.flushPending();
    ASSERT_TRUE(built.road->isBuilt());
    const Road& road = *built.road;
    EXPECT_GE(road.frameCount(), 1000);
    for (int i = 0; i < road.frameCount(); ++i) {
      const Frame& f = road.GetFrame(i);
      ASSERT_GT(f.Up().y, 0.98f) << i;
      ASSERT_GE(2 * f.Bounds().extents.x, 5.0f) << i;
      ASSERT_LE(2 * f.Bounds().extents.x, 10.01f) << i;
      ASSERT_GE(2 * f.Bounds().extents.z, 1.0f) << i;
      ASSERT_LE(2 * f.Bounds().extents.z, 2.0f) << i;
    }
    for (int i = 0; i < road.frameCount(); i += 151) {
      Engine::RaycastHit hit;
      const Frame& f = road.GetFrame(i);
      ASSERT_TRUE(
          Engine::Physics::raycast(world, f.WorldPosition({0, 5, 0}), {0, -1, 0}, hit, 20, kGroundMask));
      EXPECT_EQ(hit.collider->gameObject().layer(), Ostrel::GameLayer::Road) << i;
    }
  }
}

TEST_F(ShippedRoad, ConesStandOnTheRoadAndGoBackToRestOnEveryReset) {
  Engine::World w(3);
  RoadObjectSettings settings;
  settings.spawnCones = true;
  RoadObject r = LoadRoadObject(w, kRoadFile, settings);
  r.road->Initialize();
  auto activeCones = [&] {
    std::vector<Engine::GameObject*> out;
    for (auto* t : r.road->conesParent()->transform().children())
      if (t->gameObject().activeSelf()) out.push_back(&t->gameObject());
    return out;
  };
  ASSERT_GT(activeCones().size(), 0u);
  for (auto* c : activeCones()) {
    EXPECT_EQ(c->layer(), Ostrel::GameLayer::Cone);
    ASSERT_NE(c->getComponent<Engine::Rigidbody>(), nullptr);
  }
  for (auto* c : activeCones()) EXPECT_TRUE(c->getComponent<Engine::Rigidbody>()->isSleeping());
  for (int i = 0; i < 40; ++i) w.step();
  // Settled where they were put: standing on the road, not fallen through or thrown.
  auto standing = [&] {
    for (auto* c : activeCones()) {
      const Vector3 p = c->transform().position();
      Engine::RaycastHit hit;
      ASSERT_TRUE(Engine::Physics::raycast(w, p + Vector3(0, 3, 0), {0, -1, 0}, hit, 10, kGroundMask));
      EXPECT_NEAR(p.y - hit.point.y, 0.5f, 0.1f) << c->name();
      EXPECT_LT(c->getComponent<Engine::Rigidbody>()->velocity().magnitude(), 0.05f);
    }
  };
  standing();
  // Knock every cone away, then lay out anew: reused cones come back at rest.
  for (auto* c : activeCones()) c->getComponent<Engine::Rigidbody>()->setVelocity({0, 8, 20});
  for (int i = 0; i < 10; ++i) w.step();
  r.road->OnReset();
  for (int i = 0; i < 40; ++i) w.step();
  standing();
}

}  // namespace
}  // namespace Ostrel

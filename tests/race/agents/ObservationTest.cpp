// What a rider reports: the size and order of the vector, the scaled values at the named
// points, the ray table and its sphere casts, and the step reward of a collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RiderFixtures.h"
#include "game/GameLayers.h"

namespace {

using namespace ridertest;
using Access = Ostrel::MotorcycleAgentTestAccess;

// A 200-frame circle of radius 200 m, road 10 m wide (half width 5 m); no surface, so the
// rider floats where it is put and only the hooks move it.
struct Observing : ::testing::Test {
  void build(std::vector<int> lookAhead, int offset = 20) {
    road = &addRoad(world, Ostrel::testing::circleRoad(200, 200, 10), offset);
    rider = &addRider(world, *road, "Rider", std::move(lookAhead));
    world.flushPending();
    world.step();  // the first episode begins: the first ray pass
    rb = rider->getComponent<Rigidbody>();
  }
  // Puts the rider `lateral` m towards the inner edge of frame i, heading `yaw` degrees off the
  // road (towards the inner edge), at rest.
  void pose(int i, float lateral = 0, float yaw = 0) {
    const Frame& f = road->GetFrame(i);
    rider->transform().setPositionAndRotation(f.Position() + f.Up() * 0.25f + f.Right() * lateral,
                                              f.Rotation() * Quaternion::angleAxis(yaw, Vector3::up()));
    rb->setVelocity({});
    rb->setAngularVelocity({});
  }
  int size() const { return MotorcycleAgent::ObservationSize(static_cast<int>(rider->lookAhead.size())); }
  World world;
  Road* road = nullptr;
  MotorcycleAgent* rider = nullptr;
  Rigidbody* rb = nullptr;
};

TEST_F(Observing, VectorHoldsFiftyOnePlusThreePerLookAheadEntry) {
  build({});
  int written = 0;
  collect(*rider, 51, &written);
  EXPECT_EQ(written, 51);
  World w2;
  Road& r2 = addRoad(w2, Ostrel::testing::circleRoad(200, 200, 10));
  MotorcycleAgent& four = addRider(w2, r2, "Four", {5, 12, 25, 45});
  w2.flushPending();
  w2.step();
  collect(four, 63, &written);
  EXPECT_EQ(written, 63);
  EXPECT_EQ(MotorcycleAgent::ObservationSize(4), 63);
}

TEST_F(Observing, HeadingAndDeviationAtTheNamedPoints) {
  build({});
  struct Case {
    float lateral, yaw;
    float obs0, obs1;
  };
  const Case cases[] = {
      {0, 0, 0, 0},        // on the centre line, along the road
      {35, 0, 0, 1},       // 7 half widths towards the inner edge
      {-35, 0, 0, -1},     // 7 towards the outer edge
      {2.5f, 0, 0, 0.1f},  // half a half width: 0.5 * 0.2
      {0, 90, 0.5f, 0},    // turned towards the inner edge
      {0, -90, -0.5f, 0},  // towards the outer edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lateral " << c.lateral << ", yaw " << c.yaw);
    pose(20, c.lateral, c.yaw);
    const std::vector<float> o = collect(*rider, 51);
    EXPECT_NEAR(o[0], c.obs0, 1e-3f);
    EXPECT_NEAR(o[1], c.obs1, 1e-2f);
  }
}

TEST_F(Observing, ForwardSpeedReadsMinusOneAtRestAndBackwardsAndZeroAtSixPointTwoFive) {
  build({});
  struct Case {
    float along;
    float obs7;
  };
  for (const Case& c : {Case{0, -1}, Case{-5, -1}, Case{6.25f, 0}, Case{25, 1}, Case{40, 1}}) {
    SCOPED_TRACE(::testing::Message() << "speed along the heading " << c.along);
    pose(20);
    rb->setVelocity(rider->transform().forward() * c.along);
    EXPECT_NEAR(collect(*rider, 51)[7], c.obs7, 1e-5f);
  }
  // Sideways and vertical speeds are soft-signed: +-0.5 at 1 m/s.
  pose(20);
  rb->setVelocity(rider->transform().right() * 1.0f + rider->transform().up() * -3.0f);
  const std::vector<float> o = collect(*rider, 51);
  EXPECT_NEAR(o[5], 0.5f, 1e-5f);
  EXPECT_NEAR(o[6], -0.75f, 1e-5f);
}

TEST(RayTable, SeventeenRaysFiveLongAheadThenPairsFromStraightBack) {
  const float yaws[17] = {-20, -10, 0, 10, 20, -180, 180, -150, 150, -120, 120, -90, 90, -60, 60, -30, 30};
  const auto& rays = MotorcycleAgent::rays();
  ASSERT_EQ(rays.size(), 17u);
  for (size_t i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    const float a = yaws[i] * Mathf::Deg2Rad;
    EXPECT_NEAR(rays[i].direction.x, std::sin(a), 1e-6f);
    EXPECT_EQ(rays[i].direction.y, 0);
    EXPECT_NEAR(rays[i].direction.z, std::cos(a), 1e-6f);
    EXPECT_EQ(rays[i].range, i < 5 ? 15.0f : 5.0f);
  }
  // Entries 5 and 6 both point straight back.
  EXPECT_NEAR((rays[5].direction - rays[6].direction).magnitude(), 0, 1e-6f);
}

TEST_F(Observing, SphereCastsReadHitDistanceOverRangeAndOneForAMiss) {
  build({});
  pose(20);
  collect(*rider, 51);  // the record now points at frame 20
  const Frame& f = road->GetFrame(20);
  const Vector3 o = Access::GetRayOrigin(*rider);
  // A cone-layer box whose near face is 8.25 m ahead: a 0.75 m sphere touches it after 7.5 m.
  GameObject& box = world.createObject("Obstacle");
  box.setLayer(Ostrel::GameLayer::Cone);
  box.transform().setPositionAndRotation(o + f.Forward() * 8.75f, f.Rotation());
  box.addComponent<BoxCollider>().setSize({1, 3, 1});
  world.flushPending();
  world.debug().setEnabled(true);
  const std::vector<float> first = collect(*rider, 51);
  const int current = 34, previous = 17;
  EXPECT_NEAR(first[current + 2], 0.0f, 1e-3f);  // 7.5 m of 15
  // The development view draws the straight-ahead hit to the contact on the box face, 8.25 m
  // ahead, not to where the sphere's centre stopped.
  const auto& lines = world.debug().lines();
  const auto red = std::find_if(lines.begin(), lines.end(), [&](const DebugDraw::Line& l) {
    return l.color.r == 1 && l.color.b == 0 && Vector3::angle(l.to - o, f.Forward()) < 1.0f;
  });
  ASSERT_NE(red, lines.end());
  EXPECT_NEAR((red->to - o).magnitude(), 8.25f, 1e-2f);
  world.debug().setEnabled(false);
  EXPECT_EQ(first[previous + 2], 1.0f);  // the pass before the box existed
  EXPECT_EQ(first[current + 5], 1.0f);   // nothing behind
  EXPECT_EQ(first[current + 5], first[current + 6]);
  // The next collection reports this pass as the previous one.
  const std::vector<float> second = collect(*rider, 51);
  EXPECT_NEAR(second[previous + 2], first[current + 2], 1e-6f);
  // A box on another layer (the rider's own, 8) is not seen.
  box.setLayer(Ostrel::GameLayer::Motorcycle);
  world.step();
  pose(20);
  EXPECT_EQ(collect(*rider, 51)[current + 2], 1.0f);
}

TEST_F(Observing, LookAheadDirectionsWrapPastTheLastFrame) {
  build({5, -3});
  Access::PlaceAtFrame(*rider, road->GetFrame(198));
  pose(198, 1.0f);
  const std::vector<float> o = collect(*rider, 57);
  ASSERT_EQ(rider->Info().Frame()->Index(), 198);
  const Vector3 origin = Access::GetRayOrigin(*rider);
  const Vector3 toFrame3 = (road->GetFrame(3).Position() - origin).normalized();
  const Vector3 toFrame195 = (road->GetFrame(195).Position() - origin).normalized();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(o[static_cast<size_t>(17 + k)], toFrame3[k], 1e-5f);
    EXPECT_NEAR(o[static_cast<size_t>(20 + k)], toFrame195[k], 1e-5f);
  }
}

TEST_F(Observing, OnTheRoadSpeedIsRewardedOffItOnlyTheDeviationIsPenalised) {
  build({});
  struct Case {
    float lateral, speed;
    float reward;
  };
  const Case cases[] = {
      {0, 10, 10 * 0.005f},  // along the road
      {0, -4, -4 * 0.005f},  // backwards
      {10, 10, -2 * 0.1f},   // two half widths off: the penalty, not the speed reward
      {-15, 0, -3 * 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lateral " << c.lateral << ", speed " << c.speed);
    pose(20, c.lateral);
    rb->setVelocity(road->GetFrame(20).Forward() * c.speed);
    const float before = rider->GetCumulativeReward();
    collect(*rider, 51);
    EXPECT_NEAR(rider->GetCumulativeReward() - before, c.reward, 2e-3f);
  }
}

// What a rider of the sight layout sees of the others, after the standard values: the nearest
// ahead and the nearest behind along the road, none beyond the range, and across the start line.
TEST(Sight, TheNearestRiderAheadAndBehindAlongTheRoad) {
  struct Placed {
    int frame;
    float lateral;  // m towards the inner edge
    float speed;    // m/s along the road
  };
  struct Case {
    const char* what;
    std::vector<Placed> riders;  // the first one looks
    int ahead, behind;           // the rider it should see; -1: none
  };
  // 200 frames of about 6.3 m round a circle: 9 frames lie within the 60 m, 10 beyond.
  const Case cases[] = {
      {"one ahead", {{20, 0, 10}, {25, 2.5f, 6}}, 1, -1},
      {"one behind", {{25, -2.5f, 6}, {20, 1, 10}}, -1, 1},
      {"the nearer of two ahead, one behind", {{20, 0, 10}, {29, 0, 10}, {24, -4, 12}, {12, 3, 15}}, 2, 3},
      {"none within range", {{20, 0, 10}, {31, 0, 0}, {10, 0, 0}}, -1, -1},
      {"across the start line", {{198, 0, 10}, {3, 1, 8}, {193, 0, 9}}, 1, 2},
      {"level counts as ahead", {{40, 0, 10}, {40, 0, 7}}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    Road& road = addRoad(world, Ostrel::testing::circleRoad(200, 200, 10));
    std::vector<MotorcycleAgent*> riders;
    for (size_t i = 0; i < c.riders.size(); ++i) {
      riders.push_back(&addRider(world, road, "Rider " + std::to_string(i)));
      riders.back()->observationLayout = ObservationLayout::Sight;
    }
    for (MotorcycleAgent* r : riders) r->rivals.assign(riders.begin(), riders.end());
    world.flushPending();
    world.step();
    for (size_t i = 0; i < riders.size(); ++i) {
      const Placed& p = c.riders[i];
      const Frame& f = road.GetFrame(p.frame);
      Access::PlaceAtFrame(*riders[i], f);
      riders[i]->transform().setPositionAndRotation(f.Position() + f.Up() * 0.25f + f.Right() * p.lateral,
                                                    f.Rotation());
      riders[i]->getComponent<Rigidbody>()->setVelocity(f.Forward() * p.speed);
    }
    const int size = MotorcycleAgent::ObservationSize(0, ObservationLayout::Sight);
    ASSERT_EQ(size, 51 + MotorcycleAgent::kSightValues);
    int written = 0;
    const std::vector<float> o = collect(*riders[0], size, &written);
    ASSERT_EQ(written, size);

    // Metres along the frames from frame 0: the frame's start, plus the position along its
    // forward axis (which a sideways offset moves a little: Right is not quite square to it).
    const std::vector<double> start = road.DistancesFrom(0);
    const double lap = start.back();
    auto along = [&](size_t k) {
      const Frame& f = road.GetFrame(c.riders[k].frame);
      return start[static_cast<size_t>(f.Index())] + f.LocalPosition(riders[k]->transform().position()).z;
    };
    const float halfWidth = road.GetFrame(0).Bounds().extents.x;
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side == 0 ? "ahead" : "behind");
      const int who = side == 0 ? c.ahead : c.behind;
      const float* v = &o[static_cast<size_t>(51 + 3 * side)];
      if (who < 0) {
        EXPECT_FLOAT_EQ(v[0], 1.0f);
        EXPECT_FLOAT_EQ(v[1], 0.0f);
        EXPECT_FLOAT_EQ(v[2], 0.0f);
        continue;
      }
      const Placed& me = c.riders[0];
      const Placed& them = c.riders[static_cast<size_t>(who)];
      double gap = std::fmod(along(static_cast<size_t>(who)) - along(0) + 2 * lap, lap);
      if (side == 1) gap = lap - gap;
      const float closing = side == 0 ? me.speed - them.speed : them.speed - me.speed;
      EXPECT_NEAR(v[0], gap / MotorcycleAgent::kSightRange * 2 - 1, 1e-4);
      const float lateral = (them.lateral - me.lateral) / halfWidth * MotorcycleAgent::kSightLateralScale;
      EXPECT_NEAR(v[1], std::clamp(lateral, -1.0f, 1.0f), 1e-4f);
      const float scaled = closing * MotorcycleAgent::kSightClosingScale;
      EXPECT_NEAR(v[2], scaled / (std::fabs(scaled) + 1), 1e-4f);
    }

    // The standard layout reports exactly the values before the block.
    riders[0]->observationLayout = ObservationLayout::Standard;
    const std::vector<float> standard = collect(*riders[0], 51, &written);
    EXPECT_EQ(written, 51);
    EXPECT_EQ(standard, std::vector<float>(o.begin(), o.begin() + 51));
  }
}

}  // namespace

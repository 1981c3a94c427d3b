// Episodes of a racing rider: start frames, idling, disqualification and where the rider goes
// next, the collision penalty, and the reset causes counted for the race summary.
#include <gtest/gtest.h>

#include "RiderFixtures.h"
#include "game/GameLayers.h"

namespace {

using namespace ridertest;
using Cause = MotorcycleAgent::EndCause;
using Access = Ostrel::MotorcycleAgentTestAccess;

// A 200-frame circle of radius 200 m, half width 5 m, without a surface: riders float where
// they are put, so only the hooks the tests call change their speed.
struct Episodes : ::testing::Test {
  Road& makeRoad(int offset, int spacing = 10) {
    road = &addRoad(world, Ostrel::testing::circleRoad(200, 200, 10), offset, spacing);
    return *road;
  }
  void start() {
    world.flushPending();
    world.step();  // first episodes begin (and competing riders join the ranker)
  }
  // Moves a rider `lateral` m towards the inner edge of its tracked frame and observes there.
  void moveAside(MotorcycleAgent& a, float lateral) {
    const Frame& f = *a.Info().Frame();
    a.transform().setPosition(f.Position() + f.Up() * 0.25f + f.Right() * lateral);
    collect(a, 51);
  }
  const Agents::BehaviourStats& stats() { return *Agents::Academy::Instance(world).stats("Rider"); }
  World world;
  Road* road = nullptr;
};

TEST_F(Episodes, RidersStartSpacingFramesApartInListingOrder) {
  makeRoad(5, 10);
  std::vector<MotorcycleAgent*> riders;
  for (int i = 0; i < 4; ++i) riders.push_back(&addRider(world, *road, "Rider " + std::to_string(i)));
  start();
  const int expected[] = {5, 15, 25, 35};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(riders[static_cast<size_t>(i)]->Info().Frame()->Index(), expected[i]);
    // Placed 0.25 m above the frame and at most 0.75 m to either side of the centre line.
    const Vector3 local =
        road->GetFrame(expected[i]).LocalPosition(riders[static_cast<size_t>(i)]->transform().position());
    EXPECT_LE(std::fabs(local.x), 0.75f + 1e-3f);
  }
}

TEST_F(Episodes, TheThreeHundredthSlowStepEndsTheEpisodeNotTheTwoHundredNinetyNinth) {
  makeRoad(20);
  MotorcycleAgent& a = addRider(world, *road, "Idler");
  start();
  Rigidbody& rb = *a.getComponent<Rigidbody>();
  // Exactly 1 m/s is not idle and starts the count again.
  for (int i = 0; i < 5; ++i) act(a);
  EXPECT_EQ(a.idleStepCount(), 5);
  rb.setVelocity({0, 0, 1});
  act(a);
  EXPECT_EQ(a.idleStepCount(), 0);
  rb.setVelocity({});
  for (int i = 0; i < 299; ++i) act(a);
  EXPECT_EQ(a.idleStepCount(), 299);
  EXPECT_EQ(a.tally().endsBy(Cause::Idle), 0);
  act(a);
  EXPECT_EQ(a.tally().endsBy(Cause::Idle), 1);
  EXPECT_EQ(a.idleStepCount(), 0);
  EXPECT_EQ(stats().terminated, 1);
  EXPECT_NEAR(stats().rewardSum, -1.0, 1e-6);
  // Not competing: the rider stays where it stopped.
  EXPECT_EQ(a.Info().Frame()->Index(), 20);
}

TEST_F(Episodes, DisqualifiedCompetingRiderIsPenalisedOnceAndRestartsBehindTheLastAcrossTheSeam) {
  makeRoad(3, 10);
  addRanker(world);
  MotorcycleAgent& last = addRider(world, *road, "Last");
  MotorcycleAgent& strayed = addRider(world, *road, "Strayed");
  start();
  ASSERT_TRUE(strayed.isCompeting());
  ASSERT_EQ(strayed.ranker()->Last(), &last);
  ASSERT_EQ(last.Info().Frame()->Index(), 3);
  moveAside(strayed, -30);  // six half widths to the outer side
  ASSERT_TRUE(strayed.Info().IsDisqualified());
  const float offRoad = -6 * 0.1f;
  act(strayed);
  EXPECT_EQ(strayed.tally().endsBy(Cause::Disqualified), 1);
  // Frame 3 - 10 on a 200-frame road.
  EXPECT_EQ(strayed.Info().Frame()->Index(), 193);
  EXPECT_FALSE(strayed.Info().IsDisqualified());
  act(strayed);
  EXPECT_EQ(strayed.tally().endsBy(Cause::Disqualified), 1);
  EXPECT_EQ(stats().terminated, 1);
  EXPECT_NEAR(stats().rewardSum, offRoad - 1.0, 1e-3);
  // The restarted rider is now the one furthest behind.
  EXPECT_EQ(strayed.ranker()->Last(), &strayed);
}

TEST_F(Episodes, DisqualifiedRiderWithoutARankerIsPutBackOnTheRoad) {
  makeRoad(13);
  MotorcycleAgent& a = addRider(world, *road, "Alone");
  start();
  ASSERT_FALSE(a.isCompeting());
  moveAside(a, 30);
  ASSERT_TRUE(a.Info().IsDisqualified());
  act(a);
  act(a);
  EXPECT_EQ(a.tally().endsBy(Cause::Disqualified), 1);
  EXPECT_FALSE(a.Info().IsDisqualified());
  EXPECT_EQ(a.Info().Frame()->Index(), 13);
}

TEST_F(Episodes, ContactWithAMotorcycleOrConeAheadCostsHalfAPointBehindOrElseNothing) {
  makeRoad(20);
  MotorcycleAgent& a = addRider(world, *road, "Rider");
  start();
  const Vector3 at = a.Info().Position(), fwd = a.Info().Forward();
  struct Case {
    int layer;
    float ahead;
    float cost;
  };
  const Case cases[] = {
      {Ostrel::GameLayer::Cone, 2, 0.5f}, {Ostrel::GameLayer::Motorcycle, 2, 0.5f},
      {Ostrel::GameLayer::Cone, -2, 0},   {Ostrel::GameLayer::Cone, 0, 0},
      {Ostrel::GameLayer::Barrier, 2, 0}, {Ostrel::GameLayer::Ground, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layer " << c.layer << ", " << c.ahead << " m ahead");
    GameObject& other = world.createObject("Other");
    other.setLayer(c.layer);
    other.transform().setPosition(at + fwd * c.ahead + Vector3(0, 0.5f, 0));
    Collision hit;
    hit.gameObject = &other;
    const float before = a.GetCumulativeReward();
    a.OnCollisionEnter(hit);
    EXPECT_NEAR(a.GetCumulativeReward() - before, -c.cost, 1e-6f);
  }
  EXPECT_EQ(a.tally().collisions, 2);
}

TEST_F(Episodes, ARealContactBeginCostsOnceWhileItLasts) {
  makeRoad(20);
  MotorcycleAgent& a = addRider(world, *road, "Rider");
  world.setGravity({});
  start();
  // A cone-layer box overlapping the front of the body (and clear of the wheels' bump stops).
  const Frame& f = *a.Info().Frame();
  GameObject& cone = world.createObject("Cone");
  cone.setLayer(Ostrel::GameLayer::Cone);
  cone.transform().setPositionAndRotation(a.transform().transformPoint({0, 0.85f, 0.9f}), f.Rotation());
  cone.addComponent<BoxCollider>().setSize({0.6f, 0.2f, 0.8f});
  for (int i = 0; i < 3; ++i) world.step();
  EXPECT_EQ(a.tally().collisions, 1);
  EXPECT_NEAR(a.GetCumulativeReward(), -0.5f, 1e-6f);
}

// Real contacts of whole motorcycles: the one that rams another from behind pays once (its
// foremost collider, a bump stop on layer 26, touches first, but the contact names the other
// motorcycle's body), the one rammed from behind pays nothing, and a cone ahead still costs.
TEST_F(Episodes, RammingARiderAheadCostsOnceBeingRammedCostsNothing) {
  makeRoad(20);
  MotorcycleAgent& a = addRider(world, *road, "Ahead");
  MotorcycleAgent& b = addRider(world, *road, "Behind");
  world.setGravity({});
  start();
  const Frame& f = *a.Info().Frame();
  a.transform().setPositionAndRotation(f.Position() + f.Up() * 0.25f, f.Rotation());
  b.transform().setPositionAndRotation(f.Position() + f.Up() * 0.25f - f.Forward() * 4.5f, f.Rotation());
  collect(a, 51);
  collect(b, 51);
  b.getComponent<Rigidbody>()->setVelocity(f.Forward() * 5.0f);
  for (int i = 0; i < 100; ++i) world.step();
  EXPECT_GT(Vector3::dot(a.getComponent<Rigidbody>()->velocity(), f.Forward()), 1.0f);  // it was hit
  EXPECT_EQ(b.tally().collisions, 1);
  EXPECT_NEAR(b.GetCumulativeReward(), -0.5f, 1e-6f);
  EXPECT_EQ(a.tally().collisions, 0);
  EXPECT_NEAR(a.GetCumulativeReward(), 0.0f, 1e-6f);

  // The rider pushed ahead meets a loose 2 kg cone, as the road scatters them: that costs.
  // (Straightened and sent on at 3 m/s, so the cone meets its front bump stop only; the rammer
  // is stopped, so it does not catch up again.)
  b.getComponent<Rigidbody>()->setVelocity({});
  Rigidbody& ahead = *a.getComponent<Rigidbody>();
  ahead.setRotation(f.Rotation());
  ahead.setAngularVelocity({});
  ahead.setVelocity(f.Forward() * 3.0f);
  GameObject& cone = world.createObject("Cone");
  cone.setLayer(Ostrel::GameLayer::Cone);
  cone.transform().setPositionAndRotation(a.transform().position() + f.Up() * 0.25f + f.Forward() * 3.0f,
                                          f.Rotation());
  cone.addComponent<BoxCollider>().setSize({0.2f, 0.2f, 0.2f});
  cone.addComponent<Rigidbody>().setMass(2);
  for (int i = 0; i < 50; ++i) world.step();
  EXPECT_EQ(a.tally().collisions, 1);
  EXPECT_EQ(b.tally().collisions, 1);
}

TEST_F(Episodes, ResetCausesAreCountedApart) {
  makeRoad(20);
  AgentRanker& ranker = addRanker(world);
  MotorcycleAgent& a = addRider(world, *road, "Rider");
  start();
  Ostrel::AgentRankerTestAccess::ResetAll(ranker);
  a.ResetAgent(true);  // not from the ranker: the manual reset
  a.behaviour.maxStep = 2;
  world.step();
  world.step();  // the framework's step limit
  EXPECT_EQ(a.tally().endsBy(Cause::FieldReset), 1);
  EXPECT_EQ(a.tally().endsBy(Cause::ManualReset), 1);
  EXPECT_EQ(a.tally().endsBy(Cause::StepLimit), 1);
  EXPECT_EQ(a.tally().endsBy(Cause::Disqualified) + a.tally().endsBy(Cause::Idle), 0);
}

}  // namespace

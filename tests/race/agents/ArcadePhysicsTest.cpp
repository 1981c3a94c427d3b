// The motorcycle body: action mapping onto the wheels, and the arcade corrections grounded and
// airborne, measured as the velocity change one Stabilize call makes.
#include <gtest/gtest.h>

#include <cmath>

#include "RiderFixtures.h"
#include "game/GameLayers.h"

namespace {

using namespace ridertest;

struct ArcadeBike : ::testing::Test {
  // The root 0.25 m above the ground: wheels resting, stabiliser points at 0.71 m.
  // Ray distances to a box come out within about 1e-4 m (collision margin), hence 1e-3 below.
  void build(float rootHeight = 0.25f) {
    groundBox(world, 0);
    bike = addBike(world, "Bike", {0, rootHeight, 0});
    world.flushPending();
    bike.physics->Initialize();
  }
  // One stabiliser point only, at a local position (and rotation).
  Transform& only(const Vector3& local, const Quaternion& rot = Quaternion::identity()) {
    Transform* p = bike.physics->stabilizers[0];
    p->setLocalPosition(local);
    p->setLocalRotation(rot);
    bike.physics->stabilizers = {p};
    return *p;
  }
  void drive(float a0, float a1, float a2) {
    const float a[3] = {a0, a1, a2};
    bike.physics->OnAgentAction(a, world.time().fixedDeltaTime());
  }
  // Linear velocity change of one Stabilize call, starting from `v` and no spin.
  Vector3 stabilizeFrom(const Vector3& v = {}) {
    bike.rb->setVelocity(v);
    bike.rb->setAngularVelocity({});
    const Vector3 before = bike.rb->velocity();
    bike.physics->Stabilize();
    return bike.rb->velocity() - before;
  }
  World world;
  Bike bike;
};

TEST_F(ArcadeBike, ActionsMapOntoRearDriveAndBrakeAndFrontBrakeAndSteering) {
  build();
  struct Case {
    float a0, a1, a2;
    float rearMotor, rearBrake, frontBrake, frontSteer;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},             // nothing
      {-1, 0, 0, 0, 600, 0, 0},          // full rear brake, no motor
      {0.5f, 0, 0, 150, 0, 0, 0},        // half throttle, no brake
      {0, -0.4f, -1, 0, 0, 0, -25},      // negative front brake is none; full left lock
      {1, 1, 0.5f, 300, 0, 600, 12.5f},  // everything at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "actions " << c.a0 << ", " << c.a1 << ", " << c.a2);
    drive(c.a0, c.a1, c.a2);
    EXPECT_FLOAT_EQ(bike.rear->smoothedMotorTorque(), c.rearMotor);
    EXPECT_FLOAT_EQ(bike.rear->smoothedBrakeTorque(), c.rearBrake);
    EXPECT_FLOAT_EQ(bike.rear->smoothedSteer(), 0);
    EXPECT_FLOAT_EQ(bike.front->smoothedMotorTorque(), 0);
    EXPECT_FLOAT_EQ(bike.front->smoothedBrakeTorque(), c.frontBrake);
    EXPECT_FLOAT_EQ(bike.front->smoothedSteer(), c.frontSteer);
  }
  const float two[2] = {1, 1};
  EXPECT_THROW(bike.physics->OnAgentAction(two, 0.02f), ConfigError);
}

TEST_F(ArcadeBike, StabiliserPicksWheelAndSideFromItsPlaceAndLeansIntoTheSteering) {
  build();
  // Held exactly at 0.71 m, so only the lean term acts: e = -k * tilt * s * side, tilt = 1.
  struct Case {
    float x, z;
    float k, side;
  };
  const Case cases[] = {
      {0.3f, 0.6f, 1.1f, 1},    // ahead, right
      {-0.3f, 0.6f, 1.1f, -1},  // ahead, left
      {0, -0.6f, 0.9f, 1},      // x = 0 counts as the right side
      {-0.3f, 0, 0.9f, -1},     // z = 0 counts as a point behind
  };
  drive(0, 0, 0.5f);
  ASSERT_TRUE(bike.physics->IsGrounded());
  ASSERT_FLOAT_EQ(bike.front->NormSteer(), 0.5f);
  Transform* first = bike.physics->stabilizers[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "point at x " << c.x << ", z " << c.z);
    bike.physics->stabilizers = {first};
    only({c.x, 0.46f, c.z});
    const Vector3 dv = stabilizeFrom();
    EXPECT_NEAR(dv.y, -c.k * 0.5f * c.side, 1e-3f);
    EXPECT_NEAR(dv.x, 0, 1e-5f);
  }
}

TEST_F(ArcadeBike, WithoutSteeringEveryPointIsHeldAtItsTargetDistance) {
  build();
  drive(0, 0, 0);
  only({0.3f, 0.36f, 0.6f});  // 0.61 m above the ground: 0.1 m too low
  EXPECT_NEAR(stabilizeFrom().y, 0.1f, 1e-3f);
  only({0.3f, 0.56f, 0.6f});  // 0.1 m too high: pulled down
  EXPECT_NEAR(stabilizeFrom().y, -0.1f, 1e-3f);
  only({0.3f, 0.46f, 0.6f});
  EXPECT_NEAR(stabilizeFrom().y, 0, 1e-3f);
}

TEST_F(ArcadeBike, StabiliserWithoutGroundBelowOrOnAWallAddsNothing) {
  build();
  drive(0, 0, 0);
  only({0.3f, 2.5f, 0.6f});  // ground 2.75 m down: beyond the 2 m ray
  EXPECT_EQ(stabilizeFrom(), Vector3::zero());
  // Turned on its side, the point's ray meets a wall: a hit with n.y = 0 pushes nothing.
  for (float x : {-1.5f, 1.5f}) {
    GameObject& wall = world.createObject("Wall");
    wall.setLayer(Ostrel::GameLayer::Ground);
    wall.transform().setPosition({x, 1, 0});
    wall.addComponent<BoxCollider>().setSize({1, 4, 4});
  }
  world.flushPending();
  only({0, 0.46f, 0.6f}, Quaternion::euler(0, 0, 90));
  RaycastHit hit;
  Transform& p = *bike.physics->stabilizers[0];
  ASSERT_TRUE(Physics::raycast(world, p.position(), -p.up(), hit, 2.0f, ArcadePhysics::groundMask));
  EXPECT_NEAR(hit.normal.y, 0, 1e-5f);
  EXPECT_EQ(stabilizeFrom(), Vector3::zero());
}

TEST_F(ArcadeBike, BrakingOneWheelRelievesThePointsAtTheOtherEndFromThreeMetresPerSecond) {
  build();
  // 0.1 m below target, so the unrelieved push is 0.1 m/s.
  struct Case {
    float speed, a0, a1, z;
    float relief;
  };
  const Case cases[] = {
      {0, -1, 1, 0.6f, 1.0f},     // at standstill no relief, whatever the brakes
      {3, -1, 0, 0.6f, 0.2f},     // rear brake relieves a point ahead fully at 3 m/s
      {6, -1, 0, 0.6f, 0.2f},     // and no further above it
      {1.5f, -1, 0, 0.6f, 0.6f},  // half way at 1.5 m/s
      {3, 0, 1, 0.6f, 1.0f},      // the front brake does not relieve a point ahead
      {3, 0, 1, -0.6f, 0.2f},     // but one behind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "speed " << c.speed << ", brakes " << c.a0 << "/" << c.a1 << ", z " << c.z);
    drive(c.a0, c.a1, 0);
    only({0.3f, 0.36f, c.z});
    EXPECT_NEAR(stabilizeFrom({0, 0, c.speed}).y, 0.1f * c.relief, 1e-3f);
  }
}

TEST_F(ArcadeBike, GroundedDampingCancelsRollAndYawExceptInProportionToSteering) {
  build();
  drive(0, 0, 0.5f);
  bike.physics->stabilizers.clear();
  bike.rb->setAngularVelocity({0.4f, 1.0f, 2.0f});  // level body: local = world axes
  bike.physics->Stabilize();
  const Vector3 w = bike.rb->angularVelocity();
  EXPECT_NEAR(w.x, 0.4f, 1e-5f);  // pitch untouched
  EXPECT_NEAR(w.y, 0.5f, 1e-5f);  // half the yaw left at half lock
  EXPECT_NEAR(w.z, 0.0f, 1e-5f);  // roll gone
}

TEST_F(ArcadeBike, AirborneBodyLevelsItselfAndLosesAQuarterOfItsSpin) {
  build(5.0f);
  drive(0, 0, 0);
  ASSERT_FALSE(bike.physics->IsGrounded());
  // Level and still: nothing.
  bike.rb->setAngularVelocity({});
  bike.physics->Stabilize();
  EXPECT_EQ(bike.rb->angularVelocity(), Vector3::zero());
  // Level and spinning: a quarter off.
  bike.rb->setAngularVelocity({1, -2, 0.5f});
  bike.physics->Stabilize();
  const Vector3 w = bike.rb->angularVelocity();
  EXPECT_NEAR(w.x, 0.75f, 1e-5f);
  EXPECT_NEAR(w.y, -1.5f, 1e-5f);
  EXPECT_NEAR(w.z, 0.375f, 1e-5f);
  // Nose up and rolled: turned back by the signed squares of the axes' heights.
  bike.rb->setRotation(Quaternion::euler(-30, 0, 20));
  bike.rb->setAngularVelocity({});
  const Vector3 f = bike.physics->COM->forward(), r = bike.physics->COM->right();
  bike.physics->Stabilize();
  const Vector3 local = bike.physics->Localize(bike.rb->angularVelocity());
  EXPECT_NEAR(local.x, ArcadePhysics::Pow(f.y), 1e-5f);
  EXPECT_NEAR(local.y, 0, 1e-5f);
  EXPECT_NEAR(local.z, -ArcadePhysics::Pow(r.y), 1e-5f);
  EXPECT_GT(f.y, 0);
}

TEST_F(ArcadeBike, ZeroGainSwitchesEveryCorrectionOff) {
  for (float height : {0.25f, 5.0f}) {
    SCOPED_TRACE(height < 1 ? "grounded" : "airborne");
    World w;
    groundBox(w, 0);
    Bike b = addBike(w, "Bike", {0, height, 0});
    w.flushPending();
    b.physics->Initialize();
    b.physics->stabilize = 0;
    b.physics->stabilizers[0]->setLocalPosition({0.3f, 0.36f, 0.6f});
    const float a[3] = {0, 0, 1};
    b.physics->OnAgentAction(a, 0.02f);
    b.rb->setVelocity({1, 2, 3});
    b.rb->setAngularVelocity({0.5f, 0.6f, 0.7f});
    b.physics->Stabilize();
    EXPECT_EQ(b.rb->velocity(), Vector3(1, 2, 3));
    EXPECT_EQ(b.rb->angularVelocity(), Vector3(0.5f, 0.6f, 0.7f));
  }
}

TEST(ArcadePhysicsMaths, PowKeepsTheSign) {
  EXPECT_FLOAT_EQ(ArcadePhysics::Pow(-0.5f), -0.25f);
  EXPECT_FLOAT_EQ(ArcadePhysics::Pow(0.5f), 0.25f);
  EXPECT_FLOAT_EQ(ArcadePhysics::Pow(0), 0);
  EXPECT_FLOAT_EQ(ArcadePhysics::Pow(-2, 3), -8);
}

TEST_F(ArcadeBike, InclinationReadsTiltUprightnessAndPitch) {
  build(5.0f);
  EXPECT_NEAR(bike.physics->Inclination(), 1, 1e-6f);
  bike.rb->setRotation(Quaternion::euler(-30, 0, 0));  // nose up
  EXPECT_NEAR(bike.physics->Inclination3().z, 0.5f, 1e-5f);
  bike.rb->setRotation(Quaternion::euler(0, 0, 180));  // upside down
  EXPECT_NEAR(bike.physics->Inclination3().y, -1, 1e-5f);
  EXPECT_EQ(bike.physics->Inclination(), 0);
}

}  // namespace

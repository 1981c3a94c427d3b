// One-wheel rigs in a stepped world with real Bullet.
#include <gtest/gtest.h>

#include <cmath>

#include "WheelFixtures.h"
#include "game/GameLayers.h"

using namespace wheeltest;
using VexaWheel::VexaWheelSweepType;

namespace {
constexpr float Gravity = 9.81f;
}

TEST(WheelScene, RigSettlesWhereTheSpringCarriesTheLoad) {
  for (VexaWheelSweepType type :
       {VexaWheelSweepType::RAY, VexaWheelSweepType::SPHERE, VexaWheelSweepType::CAPSULE}) {
    World w;
    groundBox(w, 0);
    OneWheelRig rig(w, {0, 0.75f, 0}, 10);
    rig.wheel->sweepType = type;
    rig.start(w);
    for (int i = 0; i < 150; ++i) w.step();
    const float expected = 10 * Gravity / 1000;  // m g / k
    EXPECT_TRUE(rig.wheel->IsGrounded()) << static_cast<int>(type);
    EXPECT_NEAR(rig.wheel->comp, expected, 2e-3f) << static_cast<int>(type);
    EXPECT_NEAR(rig.wheel->fSpring, 10 * Gravity, 2.0f) << static_cast<int>(type);
    EXPECT_LT(rig.rb->velocity().magnitude(), 0.01f) << static_cast<int>(type);
    // The mount sits one wheel radius plus the extended travel, less the compression, above the ground.
    EXPECT_NEAR(rig.mount->transform().position().y, 0.3f + 0.5f - expected, 2e-3f) << static_cast<int>(type);
  }
}

TEST(WheelScene, DrivenWheelPushesTheBodyForwardWithBoundedSlip) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 0.7f, 0}, 10);
  rig.wheel->maxMotorTorque = 40;
  rig.wheel->throttleResponse = 5;
  rig.start(w);
  for (int i = 0; i < 50; ++i) w.step();  // settle
  rig.driver->motor = 1;
  for (int i = 0; i < 100; ++i) {
    w.step();
    ASSERT_GE(rig.wheel->sLong, 0.0f) << i;
    ASSERT_LE(rig.wheel->sLong, 1.0f) << i;
    ASSERT_GE(rig.wheel->sLat, 0.0f) << i;
    ASSERT_LE(rig.wheel->sLat, 1.0f) << i;
  }
  EXPECT_GT(rig.rb->velocity().z, 2.0f);
  EXPECT_NEAR(rig.rb->velocity().x, 0.0f, 0.05f);
  EXPECT_GT(rig.wheel->fLong, 0.0f);
  EXPECT_GT(rig.wheel->rpm, 0.0f);
}

TEST(WheelScene, BrakingToAStopLocksTheWheel) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 0.7f, 0}, 10);
  rig.wheel->maxBrakeTorque = 100;
  rig.wheel->brakeResponse = 50;  // full brake from the first step
  rig.start(w);
  for (int i = 0; i < 50; ++i) w.step();
  rig.rb->setVelocity({0, 0, 4});
  rig.collider().setAngularVelocity(4 / 0.3f);
  rig.driver->brake = 1;
  int locked = 0;
  for (int i = 0; i < 150; ++i) {
    w.step();
    if (rig.collider().angularVelocity() == 0.0f) ++locked;
  }
  EXPECT_LT(std::fabs(rig.rb->velocity().z), 0.02f);
  EXPECT_GT(rig.rb->position().z, 0.5f);  // it slid forward before stopping
  EXPECT_EQ(rig.collider().angularVelocity(), 0.0f);
  EXPECT_EQ(rig.wheel->rpm, 0.0f);
  EXPECT_GT(locked, 50);
}

TEST(WheelScene, WheelOnAMovingPlatformPushesThePlatformBack) {
  World w;
  // Frictionless floor outside the wheel's mask; the platform slides on it.
  GameObject& floor = groundBox(w, 0, {60, 1, 60}, {0, 0, 0}, Layer::Default, "floor");
  floor.getComponent<BoxCollider>()->setMaterial({"ice", 0, 0, 0});
  GameObject& platform = w.createObject("platform");
  platform.setLayer(Ostrel::GameLayer::Road);
  platform.transform().setPosition({0, 0.25f, 0});
  auto& pbox = platform.addComponent<BoxCollider>();
  pbox.setSize({6, 0.5f, 6});
  pbox.setMaterial({"ice", 0, 0, 0});
  Rigidbody& prb = platform.addComponent<Rigidbody>();
  prb.setMass(20);
  prb.setFreezeRotation(true);

  OneWheelRig rig(w, {0, 0.5f + 0.72f, 0}, 10);
  rig.wheel->maxBrakeTorque = 200;
  rig.wheel->brakeResponse = 50;
  rig.driver->brake = 1;
  rig.start(w);
  for (int i = 0; i < 50; ++i) w.step();  // settle, platform at rest
  ASSERT_TRUE(rig.wheel->IsGrounded());
  ASSERT_EQ(rig.collider().contactColliderHit(), &pbox);

  prb.setVelocity({0, 0, 2});
  w.step();
  // Measured relative to the platform: the ground runs backwards under the wheel.
  EXPECT_NEAR(rig.wheel->localVelocity.z, -2.0f, 0.1f);
  for (int i = 0; i < 20; ++i) w.step();
  const float p = prb.velocity().z, v = rig.rb->velocity().z;
  EXPECT_LT(p, 1.9f);  // the tyre drags the platform back
  EXPECT_GT(v, 0.1f);  // and the body along
  // Momentum along z is shared, not made: 20 * 2 in total.
  EXPECT_NEAR(20 * p + 10 * v, 40.0f, 1.0f);
}

TEST(WheelScene, LandingFiresTheImpactCallbackOnce) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 1.3f, 0}, 10);  // 0.5 m of free fall before the wheel reaches the ground
  rig.start(w);
  int impacts = 0;
  long firedAt = -1;
  Vector3 landing;
  rig.collider().setImpactCallback([&](const Vector3& v) {
    ++impacts;
    firedAt = w.time().fixedStepCount();
    landing = v;
  });
  long landedAt = -1;
  Vector3 landedVelocity;
  for (int i = 0; i < 150; ++i) {
    bool before = rig.wheel->IsGrounded();
    w.step();
    if (!before && rig.wheel->IsGrounded() && landedAt < 0) {
      landedAt = w.time().fixedStepCount() - 1;
      landedVelocity = rig.wheel->localVelocity;
    }
  }
  EXPECT_EQ(impacts, 1);
  EXPECT_EQ(firedAt, landedAt);
  EXPECT_EQ(landing, landedVelocity);
  EXPECT_LT(landing.y, -2.0f);  // falling onto the ground: about sqrt(2 g 0.5)
  EXPECT_TRUE(rig.wheel->IsGrounded());
}

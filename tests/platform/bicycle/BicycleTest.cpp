/*
 * Rides a bicycle controller in a small simulated world and checks speed, heading and position
 * after a number of fixed steps. A Track builds flat ground, a bike and its controller, and a Pad
 * stands in for the rider: a test sets the pad's fields and steps the world, and the controller
 * reads them through the input interface. Every test builds a fresh Track, since speed, heading
 * and reverse mode carry over between steps. A fixed step is 0.02 s, so 50 steps make one second.
 */
#include <gtest/gtest.h>

#include "platform/bicycle/BicycleController.h"
#include "platform/bicycle/BicycleInput.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "support/Ground.h"

namespace {

using Engine::Vector3;

// Inputs are held states: a value stays in force until the test changes it. The exception is rev,
// which the controller resets through clearReverse() when it takes the request, so rev also tells
// a test whether that happened.
struct Pad : Engine::BicycleInput {
  float vertical = 0, horizontal = 0;
  bool brake = false, restartFlag = false, full = false, rev = false;
  float pedal() const override { return vertical; }
  float steer() const override { return horizontal; }
  float forwardMassShift() const override { return 0; }
  float sideMassShift() const override { return 0; }
  bool rearBrake() const override { return brake; }
  bool restart() const override { return restartFlag; }
  bool fullRestart() const override { return full; }
  bool reverseRequested() const override { return rev; }
  void clearReverse() override { rev = false; }
};

// The bicycle's own layer, left out of its ground ray.
constexpr int kBikeLayer = 20;

// Members are built in declaration order, so w must come before ground and bike, which are made in
// it. The controller holds a pointer to this object's pad, so a Track must not be copied or moved
// while in use.
struct Track {
  Engine::World w;
  Pad pad;
  Engine::GameObject& ground = Ostrel::Testing::groundBox(w, 0, {200, 1, 200}, {}, Engine::Layer::Default);
  Engine::GameObject& bike = w.createObject("Bike");
  Engine::Rigidbody* rb = nullptr;
  Engine::BicycleController* ctrl = nullptr;
  Track() {
    bike.setLayer(kBikeLayer);
    bike.transform().setPosition({0, 0.4f, 0});
    rb = &bike.addComponent<Engine::Rigidbody>();
    rb->setMass(80);
    auto& s = bike.addComponent<Engine::SphereCollider>();
    s.setRadius(0.4f);
    s.setMaterial({"Tyre", 0, 0, 0});
    ctrl = &bike.addComponent<Engine::BicycleController>();
    ctrl->input = &pad;
    ctrl->groundMask = Engine::Layer::DefaultRaycastLayers & ~Engine::Layer::maskOf(kBikeLayer);
    for (int i = 0; i < 20; ++i) w.step();  // settle on the ground
  }
  float speedGainOfOneStep(float pedal) {
    pad.vertical = pedal;
    const float before = ctrl->forwardSpeed();
    w.step();
    w.step();  // the controller reads the speed at the start of its step
    return ctrl->forwardSpeed() - before;
  }
};

TEST(BicycleController, DriveIsProportionalUpTo09ThenTheStrongerModeGives12TimesPower) {
  struct Case {
    float pedal, share;  // share of pedallingPower that drives
  };
  for (const Case c :
       {Case{0.5f, 0.5f}, Case{0.9f, 0.9f}, Case{0.95f, 1.2f}, Case{1.0f, 1.2f}, Case{-1.0f, 0.0f}}) {
    Track t;
    ASSERT_TRUE(t.ctrl->isGrounded());
    const float gain = t.speedGainOfOneStep(c.pedal);
    // The gain is force over the 80 kg set in Track, times 0.02 s for one step. A pedal of 0.95
    // counts as 1.2, not 0.95, while -1 gives no drive and so a gain near zero.
    const float force = c.share * t.ctrl->pedallingPower * t.ctrl->gearRatio / t.ctrl->wheelRadius;
    EXPECT_NEAR(gain, force / 80.0f * 0.02f, 2e-3f) << "pedal " << c.pedal;
  }
}

TEST(BicycleController, BrakeStopsReverseTogglesOnlyAtStandstillRestartsGoToSpawn) {
  Track t;
  t.pad.vertical = 1;
  for (int i = 0; i < 100; ++i) t.w.step();
  ASSERT_GT(t.ctrl->forwardSpeed(), 2);
  t.pad.rev = true;
  t.w.step();
  EXPECT_FALSE(t.ctrl->reverseMode()) << "moving: no toggle";
  EXPECT_TRUE(t.pad.rev) << "moving: the request stays";
  t.pad.vertical = 0;
  // Withdrawn by hand, since a request left standing would be taken once the bike has stopped
  // under the brake.
  t.pad.rev = false;
  t.pad.brake = true;
  t.w.step();
  EXPECT_TRUE(t.ctrl->isSkidding());
  for (int i = 0; i < 200; ++i) t.w.step();
  EXPECT_LT(std::abs(t.ctrl->forwardSpeed()), 0.05f);
  t.pad.brake = false;
  t.pad.rev = true;
  t.w.step();
  EXPECT_TRUE(t.ctrl->reverseMode());
  EXPECT_FALSE(t.pad.rev) << "the controller takes the request";
  t.pad.vertical = 1;
  for (int i = 0; i < 50; ++i) t.w.step();
  EXPECT_LT(t.ctrl->forwardSpeed(), -0.5f) << "pedalling in reverse mode backs up";
  t.pad.full = true;
  t.w.step();
  t.pad.full = false;
  // No spawn pose was set, so the full restart goes back to where Track placed the bike; 5 cm
  // leaves room for settling.
  EXPECT_NEAR(Vector3::distance(t.bike.transform().position(), {0, 0.4f, 0}), 0, 0.05f);
  EXPECT_FALSE(t.ctrl->reverseMode());
}

TEST(BicycleController, SteeringTurnsTheHeadingWithSpeedOnly) {
  Track t;
  t.pad.horizontal = 1;
  for (int i = 0; i < 20; ++i) t.w.step();
  EXPECT_NEAR(t.ctrl->heading(), 0, 1e-3) << "no turning at a standstill";
  t.pad.vertical = 0.8f;
  for (int i = 0; i < 150; ++i) t.w.step();
  EXPECT_GT(t.ctrl->heading(), 20);
  EXPECT_LT(t.ctrl->heading(), 180);
  EXPECT_GT(t.bike.transform().position().x, 0.5f) << "a positive steer turns right";
}

TEST(BicycleController, RiddenIntoAWallItSlidesOnAlongItAndHeadOnItStopsUnlessSteered) {
  struct Case {
    float heading;  // degrees; the wall runs along z, 3 m to the right (+x)
    float steer;
    bool slides;
  };
  for (const Case c : {Case{30, 0, true}, Case{70, 0, true}, Case{90, 0, false}, Case{90, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "heading " << c.heading << ", steer " << c.steer);
    Track t;
    // The box is 0.3 wide around x = 3.15, so its near face is at 3.0. The bike's sphere of radius
    // 0.4 then stops with its centre at 2.6, and the limit of 2.7 below leaves 0.1 to spare.
    Ostrel::Testing::groundBox(t.w, 1, {0.3f, 1, 200}, {3.15f, 0, 0}, Engine::Layer::Default, "Wall");
    t.ctrl->setSpawnPose({0, 0.4f, 0}, c.heading);
    t.ctrl->fullRestart();
    t.pad.vertical = 1;
    t.pad.horizontal = c.steer;
    for (int i = 0; i < 250; ++i) t.w.step();  // 5 s
    const Vector3 p = t.bike.transform().position();
    EXPECT_LT(p.x, 2.7f) << "the wall holds";
    if (c.slides) {
      // Before, the heading stayed into the wall and the sideways grip took out the speed along
      // it; head-on it stood with no speed to steer by.
      EXPECT_GT(std::abs(t.ctrl->forwardSpeed()), 4.0f);
      // Steered right from heading 90 the bike turns towards -z, so this check on +z is for the
      // unsteered cases alone.
      if (c.steer == 0) {
        EXPECT_GT(p.z, 10.0f) << "on along the wall";
      }
    } else {
      EXPECT_LT(std::abs(p.z), 0.5f) << "head-on it stops against the wall";
    }
  }
}

TEST(BicycleController, AFrozenBodyIsLeftAlone) {
  Track t;
  t.rb->setIsKinematic(true);
  t.pad.vertical = 1;
  for (int i = 0; i < 50; ++i) t.w.step();
  EXPECT_NEAR(Vector3::distance(t.bike.transform().position(), {0, 0.4f, 0}), 0, 0.02f);
}

}  // namespace

TEST(SkidMarks, EachSkidIsAStrokeOnTheGroundAndAFullBufferKeepsItsStorage) {
  Track t;
  auto& skid = t.bike.addComponent<Engine::SkidMarks>();
  skid.maxPoints = 8;
  skid.minSpacing = 0;  // a mark every step
  t.pad.vertical = 1;
  for (int i = 0; i < 100; ++i) t.w.step();
  ASSERT_TRUE(skid.marks().empty()) << "rolling without the brake leaves nothing";
  auto brakeFor = [&](int steps) {
    t.pad.brake = true;
    for (int i = 0; i < steps; ++i) t.w.step();
    t.pad.brake = false;
    for (int i = 0; i < 5; ++i) t.w.step();
  };
  brakeFor(3);
  const size_t first = skid.marks().size();
  ASSERT_GE(first, 2u);
  for (size_t i = 0; i < first; ++i) {
    const auto& m = skid.marks()[i];
    EXPECT_EQ(m.strokeStart, i == 0) << i;
    EXPECT_NEAR(m.point.y, 0, 0.05f) << "on the ground top";
    EXPECT_NEAR(Vector3::distance(m.normal, Vector3::up()), 0, 1e-3f);
  }
  brakeFor(3);
  ASSERT_GT(skid.marks().size(), first);
  EXPECT_TRUE(skid.marks()[first].strokeStart) << "braking again starts a new stroke";
  // Up to 3 + 3 + 6 marks come to 12 against a limit of 8, so the last stroke has to drop old
  // marks while it adds new ones. A reallocated array would show another address.
  const auto* storage = skid.marks().data();
  brakeFor(6);
  EXPECT_EQ(skid.marks().size(), 8u) << "the oldest marks are dropped";
  EXPECT_EQ(skid.marks().data(), storage) << "no reallocation once the buffer is warm";
}

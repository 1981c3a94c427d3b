#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BikeFixture.h"
#include "platform/core/Log.h"

using namespace Engine;
using Ostrel::PoseBlend;
using Ostrel::Testing::Bike;

namespace {

bool sameRotation(const Quaternion& a, const Quaternion& b) { return Quaternion::angle(a, b) < 0.01f; }

// One physics step with the rear wheel's throttle and the front wheel's brake, then one frame.
void ride(Bike& b, float rearThrottle = 0, float frontBrake = 0) {
  b.rear->UpdateWheel(rearThrottle, 0, 0, 0.02f);
  b.front->UpdateWheel(0, frontBrake, 0, 0.02f);
  b.world.step();
  b.fx->Update();
}

// Gives the bike the race motorcycle's wheels (the rig's are light) and lets it settle on them.
void fitRaceWheelsAndSettle(Bike& b) {
  for (VexaWheel::VexaWheelComponent* w : {b.front, b.rear}) {
    w->wheelMass = 10;
    w->ApplySettings();
  }
  for (int i = 0; i < 100; ++i) ride(b);
}

}  // namespace

TEST(FX, FindsItsBonesSmokeAndBodyAtStart) {
  Bike bike;
  EXPECT_EQ(bike.fx->physics, bike.physics);
  EXPECT_EQ(bike.fx->particles, bike.smoke);
  ASSERT_EQ(bike.fx->nemriAnim.size(), 2u);
  EXPECT_EQ(bike.fx->nemriAnim[0], bike.bones[0]);
}

// The engine, skid and brake sounds for states at rest and at full speed; volumes as the
// platform keeps them (capped at 1).
TEST(FX, SoundsAndSmokeFollowLoadSkidAndBrakes) {
  struct Case {
    const char* name;
    Bike::State state;
    float motor1Volume, motor1Pitch, motor2Volume, motor2Pitch, tires1Volume, tires2Volume, smokeRate;
  };
  // Load at full speed with the rear wheel still: (1 + 0.5) × (0 + 0.5) × 0.5.
  const float full = 9.0f / 8.0f, rest = 1.0f / 8.0f, half = 0.375f;
  // Wheel slip is heard only on a moving bike: the slip cases roll at 5 m/s (speed 0.2).
  const Vector3 rolling{0, 0, 5};
  const float roll = (0.2f + 0.5f) * 0.5f * 0.5f;
  const Case cases[] = {
      {"at rest, rear wheel still", {}, 0.6f, 1 + rest, rest, 0.7f + 0.3f * rest, 0, 0, 0},
      {"full speed and revs",
       {{0, 0, 25}, {}, 0, 0, 0, 1},
       0.65f - 0.4f * full,
       1 + full,
       1.0f,
       0.7f + 0.3f * full,
       0,
       0,
       0},
      {"full braking at 30 m/s (volume 4, capped)",
       {{0, 0, 30}, {}, 1, 1, 0, 0},
       0.65f - 0.4f * half,
       1 + half,
       half,
       0.7f + 0.3f * half,
       0,
       1,
       0},
      {"full braking at rest is silent",
       {{}, {}, 1, 1, 0, 0},
       0.6f,
       1 + rest,
       rest,
       0.7f + 0.3f * rest,
       0,
       0,
       0},
      {"yaw 2.5 rad/s is full skid",
       {{}, {0, 2.5f, 0}},
       0.6f,
       1 + rest,
       rest,
       0.7f + 0.3f * rest,
       0.75f,
       0,
       10},
      {"yaw -1.25 rad/s is half skid",
       {{}, {0, -1.25f, 0}},
       0.6f,
       1 + rest,
       rest,
       0.7f + 0.3f * rest,
       0.375f,
       0,
       5},
      {"slip product 0.5 counts",
       {rolling, {}, 0, 0, 0, 0, 0.5f, 1.0f},
       0.65f - 0.4f * roll,
       1 + roll,
       roll,
       0.7f + 0.3f * roll,
       0.375f,
       0,
       5},
      {"slip product 1 counts as none",
       {rolling, {}, 0, 0, 0, 0, 2.0f, 0.5f},
       0.65f - 0.4f * roll,
       1 + roll,
       roll,
       0.7f + 0.3f * roll,
       0,
       0,
       0},
      {"slip product 4 counts as none",
       {rolling, {}, 0, 0, 0, 0, 2.0f, 2.0f},
       0.65f - 0.4f * roll,
       1 + roll,
       roll,
       0.7f + 0.3f * roll,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bike bike;
    bike.frame(c.state);
    const Ostrel::FX& fx = *bike.fx;
    EXPECT_NEAR(fx.motor1->volume(), c.motor1Volume, 1e-4f);
    EXPECT_NEAR(fx.motor1->pitch(), c.motor1Pitch, 1e-4f);
    EXPECT_NEAR(fx.motor2->volume(), c.motor2Volume, 1e-4f);
    EXPECT_NEAR(fx.motor2->pitch(), c.motor2Pitch, 1e-4f);
    EXPECT_NEAR(fx.tires1->volume(), c.tires1Volume, 1e-4f);
    EXPECT_NEAR(fx.tires2->volume(), c.tires2Volume, 1e-4f);
    EXPECT_NEAR(bike.smoke->emission.rateOverDistance, c.smokeRate, 1e-3f);
  }
}

TEST(FX, SmokeIsEmittedByDistanceSoAStandingSkidEmitsNone) {
  Bike bike;
  bike.frame({{}, {0, 2.5f, 0}});
  ASSERT_FLOAT_EQ(bike.smoke->emission.rateOverDistance, 10);
  bike.smoke->simulate(0.02f);
  bike.smoke->simulate(0.02f);
  EXPECT_EQ(bike.smoke->particleCount(), 0);
  // Two metres of travel at full skid: 20 particles.
  bike.smoke->transform().setPosition(bike.smoke->transform().position() + Vector3{0, 0, 2});
  bike.smoke->simulate(0.02f);
  EXPECT_EQ(bike.smoke->particleCount(), 20);
}

TEST(FX, ThudPlaysOncePerLandingWithRootVolume) {
  Bike bike;
  Ostrel::FX& fx = *bike.fx;
  bike.frame({.height = 2});  // both wheels in the air
  ASSERT_FALSE(bike.rear->IsGrounded());
  EXPECT_EQ(fx.thud1->oneShotCount(), 0);

  bike.frame({.velocity = {0, -0.25f, 0}});  // lands at 0.25 m/s
  ASSERT_TRUE(bike.rear->IsGrounded());
  EXPECT_EQ(fx.thud1->oneShotCount(), 1);
  EXPECT_FLOAT_EQ(fx.thud1->lastOneShotScale(), 0.5f);
  EXPECT_EQ(fx.thud2->oneShotCount(), 1);

  bike.frame({});  // still on the ground: nothing new
  EXPECT_EQ(fx.thud1->oneShotCount(), 1);
  bike.frame({.height = 2});  // leaving the ground plays nothing
  EXPECT_EQ(fx.thud1->oneShotCount(), 1);
  EXPECT_FALSE(fx.groundedR);

  bike.frame({.velocity = {0, -4, 0}});  // hard landing: full volume
  EXPECT_EQ(fx.thud1->oneShotCount(), 2);
  EXPECT_FLOAT_EQ(fx.thud1->lastOneShotScale(), 1.0f);
  // The one-shot plays over the source's own clip (the looping sounds are untouched).
  EXPECT_EQ(fx.thud1->oneShots().size(), 2u);
}

TEST(FX, FirstFrameOnTheGroundPlaysTheThud) {
  Bike bike;
  bike.frame({});
  EXPECT_EQ(bike.fx->thud1->oneShotCount(), 1);
  EXPECT_FLOAT_EQ(bike.fx->thud1->lastOneShotScale(), 0.0f);  // no vertical speed
}

TEST(FX, RiderLeansWithTheSteering) {
  struct Case {
    float steer;
    int pose;
  } cases[] = {{0, 0}, {-1, 1}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steer);
    Bike bike;
    bike.frame({.steer = c.steer});
    ASSERT_FLOAT_EQ(bike.front->NormSteer(), c.steer);
    for (PoseBlend* b : bike.bones)
      EXPECT_TRUE(sameRotation(b->transform().localRotation(), b->rotations[c.pose]));
  }
}

TEST(FX, MissingRearWheelStopsTheFrameOnlyAfterTheRiderLeans) {
  Bike bike;
  bike.set({.steer = 1});
  bike.physics->WheelR = nullptr;
  EXPECT_THROW(bike.fx->Update(), ConfigError);
  // The lean reads only the front wheel, so it happens before the rear wheel is first needed.
  for (PoseBlend* b : bike.bones) EXPECT_TRUE(sameRotation(b->transform().localRotation(), b->rotations[2]));
}

TEST(FX, MissingBodyOrMaterialsStopOnlyWhatNeedsThem) {
  // No ArcadePhysics above the FX object: the per-frame step fails with a configuration error.
  World world;
  LogCapture log(world.log());
  GameObject& fxObj = world.createObject("FX");
  fxObj.addComponent<Ostrel::FX>();
  world.step();
  EXPECT_TRUE(log.contains("FX.physics")) << log.texts().size();

  // More motorcycles with their own materials than materials: the start-up's material step
  // fails for that motorcycle, its effects still run.
  Bike bike;
  LogCapture bikeLog(bike.world.log());
  GameObject& second = bike.world.createObject("FX2", &bike.rb->transform());
  auto& fx2 = second.addComponent<Ostrel::FX>();
  fx2.setMaterials = true;
  GameObject& shirtObj = bike.world.createObject("Shirt", &bike.rb->transform());
  auto& shirt = shirtObj.addComponent<MeshRenderer>();
  shirt.sharedMaterials.assign(7, Material{"base", Color::white()});
  fx2.shirt = &shirt;
  fx2.shirtMaterials = {Material{"red", Color::red()}};  // one entry, but this FX is the second
  fx2.paintMaterials = {Material{"blue", Color::blue()}};
  fx2.motor1 = bike.fx->motor1;
  bike.world.flushPending();
  EXPECT_TRUE(bikeLog.contains("out of range")) << (bikeLog.texts().empty() ? "" : bikeLog.texts()[0]);
  EXPECT_EQ(shirt.sharedMaterials[6].name, "base");
  EXPECT_EQ(fx2.physics, bike.physics);  // found before the material step
}

TEST(FX, OwnShirtAndPaintByPlaceInTheField) {
  Bike bike;
  GameObject& shirtObj = bike.world.createObject("Shirt", &bike.rb->transform());
  auto& shirt = shirtObj.addComponent<MeshRenderer>();
  shirt.sharedMaterials.assign(7, Material{"base", Color::white()});
  GameObject& tankObj = bike.world.createObject("Tank", &bike.rb->transform());
  auto& tank = tankObj.addComponent<MeshRenderer>();
  GameObject& second = bike.world.createObject("FX2", &bike.rb->transform());
  auto& fx2 = second.addComponent<Ostrel::FX>();
  fx2.setMaterials = true;
  fx2.shirt = &shirt;
  fx2.paint = {&tank};
  fx2.shirtMaterials = {Material{"red", Color::red()}, Material{"green", Color::green()}};
  fx2.paintMaterials = {Material{"black", Color::black()}, Material{"blue", Color::blue()}};
  bike.world.flushPending();
  EXPECT_EQ(shirt.sharedMaterials[6].name, "green");
  EXPECT_EQ(shirt.sharedMaterials[0].name, "base");
  ASSERT_EQ(tank.sharedMaterials.size(), 1u);
  EXPECT_EQ(tank.sharedMaterials[0].name, "blue");
}

TEST(PoseBlend, TargetsByTheSignOfTheSteering) {
  World world;
  auto& b = world.createObject("Bone").addComponent<PoseBlend>();
  const Quaternion neutral = Quaternion::euler(5, 0, 0), negative = Quaternion::euler(0, 0, 30),
                   positive = Quaternion::euler(0, 0, -30);
  b.rotations = {neutral, negative, positive};
  struct Case {
    float t;
    Quaternion expected;
  } cases[] = {
      {0, neutral},
      {1, positive},
      {-1, negative},
      {-0.5f, Quaternion::slerp(neutral, negative, 0.5f)},
      {2, positive},  // the fraction is clamped
      {std::numeric_limits<float>::denorm_min(), neutral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    b.Blend(c.t);
    EXPECT_TRUE(sameRotation(b.transform().localRotation(), c.expected));
  }
  b.rotations.resize(2);  // no positive pose: a configuration error, the bone keeps its pose
  EXPECT_THROW(b.Blend(1), ConfigError);
  EXPECT_NO_THROW(b.Blend(-1));
}

TEST(FX, AResetLeavesNoSkidFromBeforeIt) {
  // The rear wheel locked and the front one braked hard at 20 m/s: a real skid, heard.
  Bike b;
  b.rb->setVelocity({0, 0, 20});
  for (int i = 0; i < 3; ++i) {
    b.rear->UpdateWheel(0, 1, 0, 0.02f);
    b.front->UpdateWheel(0, 0.05f, 0, 0.02f);
    b.world.step();
  }
  b.fx->Update();
  ASSERT_GT(b.fx->tires1->volume(), 0.05f) << "slips " << b.rear->sLong << " " << b.front->sLong;
  // Put back at rest above the ground, as an episode end does: until the wheels touch the ground
  // again nothing slides, so nothing skids.
  b.rb->transform().setPosition({0, 1.5f, 0});
  b.physics->OnReset();
  b.rear->UpdateWheel(0, 0, 0, 0.02f);
  b.front->UpdateWheel(0, 0, 0, 0.02f);
  ASSERT_FALSE(b.rear->IsGrounded());
  b.fx->Update();
  EXPECT_EQ(b.rear->sLong, 0.0f);
  EXPECT_EQ(b.front->sLong, 0.0f);
  EXPECT_EQ(b.fx->tires1->volume(), 0.0f);
  EXPECT_EQ(b.rear->rpm, 0.0f);
}

TEST(FX, ABikeCreepingAtAFewCentimetresASecondMakesNoSkidSound) {
  // Left alone after a reset, a bike rolls off slowly; each step's rolling resistance takes a few
  // cm/s off the wheels' surface speed, which must not read as a skid.
  Bike b;
  fitRaceWheelsAndSettle(b);
  b.rb->setVelocity({0, 0, 0.06f});
  for (int i = 0; i < 3; ++i) ride(b);  // the wheels take up the rolling
  float loudest = 0;
  for (int i = 0; i < 10; ++i) {
    ride(b);
    loudest = std::max(loudest, b.fx->tires1->volume());
  }
  EXPECT_LT(loudest, 0.01f) << "speed " << b.rb->velocity().magnitude();
}

TEST(FX, ABikeSpinningItsRearWheelAgainstTheFrontBrakeSkidsOnlyOnceItMoves) {
  // Full throttle with the front wheel locked: the rear wheel spins and the bike creeps off.
  // Both wheels slip hard all along, but the skid is heard only above creeping speed.
  Bike b;
  fitRaceWheelsAndSettle(b);
  int creepingSlides = 0;
  for (int i = 0; i < 50; ++i) {
    ride(b, 1, 1);
    if (b.rb->velocity().magnitude() > Ostrel::FX::creepSpeed) break;
    const float slip = b.rear->sLong * b.front->sLong;
    if (slip > 0.5f && slip < 1) ++creepingSlides;  // a slip that counts once the bike moves
    EXPECT_LT(b.fx->tires1->volume(), 0.01f) << "step " << i << ", slip " << slip;
  }
  EXPECT_GE(creepingSlides, 3);
  ASSERT_GT(b.rb->velocity().magnitude(), Ostrel::FX::creepSpeed);
  EXPECT_GT(b.fx->tires1->volume(), 0.5f) << "slips " << b.rear->sLong << " " << b.front->sLong;
}

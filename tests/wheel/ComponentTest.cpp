/*
 * Checks the wheel component that turns driver inputs into smoothed motor, brake and steering
 * values and hands them to its collider. The smoothing and ratio tests leave out the vehicle body,
 * so the spin changes only when a test sets it. The setup tests cover what Initialize builds and
 * what later edits need, and the readout tests run a complete one-wheel rig on the ground or in
 * the air. Initialize has to come before updates, reset and ground queries, which throw without
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "WheelFixtures.h"
#include "game/GameLayers.h"
#include "platform/core/Log.h"

using namespace wheeltest;
using VexaWheel::VexaWheelFrictionType;
using VexaWheel::VexaWheelSweepType;

namespace {

// A wheel component on a mount with no vehicle body: the collider does not step, so the
// smoothing rules are seen on their own.
struct Smoothing {
  // With these maxima an input of 0.5 aims at 50 N m of motor torque, a brake input of 0.25 at 50
  // N m and a steer input of -0.5 at -15 degrees.
  World w;
  GameObject& mount = w.createObject("WheelF");
  VexaWheelComponent& wheel = mount.addComponent<VexaWheelComponent>();
  Smoothing() {
    wheel.maxMotorTorque = 100;
    wheel.maxBrakeTorque = 200;
    wheel.maxSteerAngle = 30;
    wheel.Initialize();
    w.flushPending();
  }
};

}  // namespace

// Each update covers a share of the remaining distance, 2 x 0.02 = 4% here. The first gives 100 x
// 0.04 = 4 and the second 4 + 96 x 0.04 = 7.84. The collider receives the smoothed torque, not the
// raw input.
TEST(WheelComponentSmoothing, ThrottleEasesFourPercentPerStep) {
  Smoothing s;
  s.wheel.UpdateWheel(1, 0, 0, 0.02f);
  EXPECT_NEAR(s.wheel.smoothedMotorTorque(), 4.0f, 1e-5f);
  s.wheel.UpdateWheel(1, 0, 0, 0.02f);
  EXPECT_NEAR(s.wheel.smoothedMotorTorque(), 7.84f, 1e-5f);
  EXPECT_FLOAT_EQ(s.wheel.collider()->motorTorque(), s.wheel.smoothedMotorTorque());
}

TEST(WheelComponentSmoothing, LongStepsReachTheTargetsAtOnce) {
  // At 0.5 s the share is exactly 1, and at 2 s it would be 4. It has to be clamped to 1, or the
  // long step would overshoot the target.
  for (float dt : {0.5f, 2.0f}) {
    Smoothing s;
    s.wheel.UpdateWheel(0.5f, 0.25f, -0.5f, dt);
    EXPECT_FLOAT_EQ(s.wheel.smoothedMotorTorque(), 50.0f) << dt;
    EXPECT_FLOAT_EQ(s.wheel.smoothedBrakeTorque(), 50.0f) << dt;
    EXPECT_FLOAT_EQ(s.wheel.smoothedSteer(), -15.0f) << dt;
    EXPECT_FLOAT_EQ(s.wheel.collider()->brakeTorque(), 50.0f) << dt;
    EXPECT_FLOAT_EQ(s.wheel.collider()->steeringAngle(), -15.0f) << dt;
  }
}

TEST(WheelComponentSmoothing, ReleasedInputsEaseAndSnapToZeroBelowAQuarter) {
  struct Case {
    const char* what;
    float motor, brake, steer;           // inputs while holding
    float relMotor, relBrake, relSteer;  // inputs after release
    float (VexaWheelComponent::*value)() const;
    float held;
    int steps;  // updates until the value snaps to zero
  };
  // The row released to -1 runs 20, 15.2, 10.59, 6.17, 1.92 and then about -2.16, which is below
  // 0.25 and becomes 0 on the fifth update. The rows released to 0 shrink by the factor 0.96
  // instead and need 108.
  const Case cases[] = {
      {"motor released to 0", 0.2f, 0, 0, 0, 0, 0, &VexaWheelComponent::smoothedMotorTorque, 20, 108},
      // Eases towards -100 but snaps as soon as it drops below 0.25, so never turns negative.
      {"motor released to -1", 0.2f, 0, 0, -1, 0, 0, &VexaWheelComponent::smoothedMotorTorque, 20, 5},
      {"brake released", 0, 0.1f, 0, 0, 0, 0, &VexaWheelComponent::smoothedBrakeTorque, 20, 108},
      {"steer right released", 0, 0, 20.0f / 30, 0, 0, 0, &VexaWheelComponent::smoothedSteer, 20, 108},
      {"steer left released", 0, 0, -20.0f / 30, 0, 0, 0, &VexaWheelComponent::smoothedSteer, -20, 108},
  };
  for (const Case& k : cases) {
    Smoothing s;
    // A step of one second reaches the target at once, so each row starts its release from a known
    // 20 or -20.
    s.wheel.UpdateWheel(k.motor, k.brake, k.steer, 1.0f);
    ASSERT_NEAR((s.wheel.*k.value)(), k.held, 1e-4f) << k.what;
    int steps = 0;
    // The step limit ends the loop if the value never snaps to zero; the checks below then fail
    // instead of the test hanging.
    while ((s.wheel.*k.value)() != 0 && steps < 1000) {
      s.wheel.UpdateWheel(k.relMotor, k.relBrake, k.relSteer, 0.02f);
      float now = (s.wheel.*k.value)();
      EXPECT_GE(now * k.held, 0.0f) << k.what;  // never crosses zero
      ++steps;
    }
    EXPECT_EQ((s.wheel.*k.value)(), 0.0f) << k.what;
    // 20 * 0.96^n first drops below 0.25 at n = 108.
    EXPECT_EQ(steps, k.steps) << k.what;
  }
}

// The target is 0.001 x 30 = 0.03 degrees, well below the 0.25 threshold, but it is kept because
// the steer input is not zero. The motor input of -1 counts as released, so its torque snaps back
// to 0 on each update instead of building up backwards.
TEST(WheelComponentSmoothing, ASmallInputIsNotAReleaseAndNegativeMotorNeverDrives) {
  Smoothing s;
  s.wheel.UpdateWheel(0, 0, 0.001f, 1.0f);
  EXPECT_FLOAT_EQ(s.wheel.smoothedSteer(), 0.03f);
  for (int i = 0; i < 10; ++i) {
    s.wheel.UpdateWheel(-1, 0, 0.001f, 0.02f);
    EXPECT_EQ(s.wheel.smoothedMotorTorque(), 0.0f);
    EXPECT_FLOAT_EQ(s.wheel.smoothedSteer(), 0.03f);
  }
}

TEST(WheelComponentSmoothing, RpmLimitIgnoresTheThrottleForForwardSpinOnly) {
  struct Case {
    float rpm;
    bool drives;
  };
  // The limit is 600 rpm and includes 600 itself. The comparison is signed, so a wheel spinning
  // backwards at 900 rpm still gets the throttle.
  const Case cases[] = {{599.0f, true}, {600.0f, false}, {900.0f, false}, {-900.0f, true}};
  for (const Case& k : cases) {
    Smoothing s;
    s.wheel.UpdateWheel(0.5f, 0, 0, 1.0f);  // 50 N m held
    s.wheel.collider()->setRpm(k.rpm);
    s.wheel.UpdateWheel(1, 0, 0, 0.02f);
    // With drive, 50 moves 4% of the way to 100 and becomes 52. Over the limit the throttle counts
    // as 0, so 50 decays to 48 rather than being cut at once.
    const float expected = k.drives ? 50 + (100 - 50) * 0.04f : 50 * 0.96f;
    EXPECT_NEAR(s.wheel.smoothedMotorTorque(), expected, 1e-3f) << k.rpm;
  }
  Smoothing s;
  // Over the limit 0.2 becomes 0.192, and the release rule then takes it to exactly 0 although the
  // throttle is fully open.
  s.wheel.UpdateWheel(0.002f, 0, 0, 1.0f);  // 0.2 N m: below the snap once the throttle is ignored
  s.wheel.collider()->setRpm(600);
  s.wheel.UpdateWheel(1, 0, 0, 0.02f);
  EXPECT_EQ(s.wheel.smoothedMotorTorque(), 0.0f);
}

// The ratios run from 0 to 1, but NormMotorTorque and NormBrakeTorque run from -1 at no torque to
// 1 at full torque, so -1 after a reset means zero. NormSteer is 0 when straight. The rpm ratio is
// taken against 600, hence 0.5 at 300. The reset must clear the collider's values as well as the
// component's own.
TEST(WheelComponentRatios, ResetZeroesInputsAndSpin) {
  Smoothing s;
  s.wheel.UpdateWheel(0.5f, 0.5f, 0.5f, 1.0f);
  s.wheel.collider()->setRpm(300);
  EXPECT_FLOAT_EQ(s.wheel.MotorRatio(), 0.5f);
  EXPECT_FLOAT_EQ(s.wheel.BrakeRatio(), 0.5f);
  EXPECT_FLOAT_EQ(s.wheel.NormSteer(), 0.5f);
  EXPECT_NEAR(s.wheel.RPMRatio(), 0.5f, 1e-5f);
  s.wheel.OnReset();
  EXPECT_FLOAT_EQ(s.wheel.NormMotorTorque(), -1.0f);
  EXPECT_FLOAT_EQ(s.wheel.NormBrakeTorque(), -1.0f);
  EXPECT_FLOAT_EQ(s.wheel.NormSteer(), 0.0f);
  EXPECT_FLOAT_EQ(s.wheel.RPMRatio(), 0.0f);
  EXPECT_EQ(s.wheel.collider()->motorTorque(), 0.0f);
  EXPECT_EQ(s.wheel.collider()->brakeTorque(), 0.0f);
  EXPECT_EQ(s.wheel.collider()->steeringAngle(), 0.0f);
}

TEST(WheelComponentRatios, FullThrottleHeldApproachesOne) {
  Smoothing s;
  // After 300 updates the remaining distance is 0.96^300, about 5 millionths. With no body the
  // wheel never spins up, so the rpm limit does not cut the throttle on the way.
  for (int i = 0; i < 300; ++i) s.wheel.UpdateWheel(1, 1, 1, 0.02f);
  EXPECT_NEAR(s.wheel.NormMotorTorque(), 1.0f, 1e-3f);
  EXPECT_NEAR(s.wheel.MotorRatio(), 1.0f, 1e-3f);
  EXPECT_NEAR(s.wheel.NormBrakeTorque(), 1.0f, 1e-3f);
  EXPECT_NEAR(s.wheel.NormSteer(), 1.0f, 1e-3f);
}

TEST(WheelComponentSetup, InitializeBuildsColliderAndBumpStop) {
  World w;
  // The world's gravity is changed before Initialize, which is when the collider picks it up.
  w.setGravity({0, -5, 0});
  GameObject& mount = w.createObject("WheelR");
  VexaWheelComponent& wheel = mount.addComponent<VexaWheelComponent>();
  wheel.wheelRadius = 0.35f;
  wheel.wheelMass = 4;
  wheel.suspensionLength = 0.3f;
  wheel.spring = 2000;
  wheel.damper = 300;
  wheel.springCurve = 0.7f;
  wheel.sideFrictionCoefficient = 0.8f;
  wheel.sweepType = VexaWheelSweepType::SPHERE;
  wheel.frictionModel = VexaWheelFrictionType::PACEJKA;
  wheel.ApplySettings();  // nothing to apply to yet
  EXPECT_EQ(wheel.collider(), nullptr);
  wheel.Initialize();

  VexaWheelCollider& c = *wheel.collider();
  EXPECT_EQ(mount.getComponent<VexaWheelCollider>(), &c);
  // 3072 is 1024 + 2048, so layers 10 and 11 are the ones swept.
  EXPECT_EQ(c.raycastMask(), 3072);
  EXPECT_EQ(c.gravityVector(), (Vector3{0, -5, 0}));
  EXPECT_FLOAT_EQ(c.radius(), 0.35f);
  EXPECT_FLOAT_EQ(c.momentOfInertia(), 0.5f * 4 * 0.35f * 0.35f);
  EXPECT_FLOAT_EQ(c.length(), 0.3f);
  EXPECT_FLOAT_EQ(c.spring(), 2000);
  EXPECT_FLOAT_EQ(c.damper(), 300);
  EXPECT_FLOAT_EQ(c.springCurve(), 0.0f);  // the component's spring curve is not handed over
  EXPECT_FLOAT_EQ(c.sideFrictionCoefficient(), 0.8f);
  EXPECT_EQ(c.sweepType(), VexaWheelSweepType::SPHERE);
  EXPECT_EQ(c.frictionModel(), VexaWheelFrictionType::PACEJKA);

  // The bump stop is a child object named after the mount, with a sphere as large as the wheel.
  // Its material has no friction or bounce, so contact with it neither drags nor throws the
  // vehicle.
  GameObject* stop = wheel.bumpStop();
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->name(), "BSC-WheelR");
  EXPECT_EQ(stop->layer(), 26);
  EXPECT_EQ(stop->transform().parent(), &mount.transform());
  EXPECT_EQ(stop->transform().localPosition(), Vector3::zero());
  auto* sphere = stop->getComponent<SphereCollider>();
  ASSERT_NE(sphere, nullptr);
  EXPECT_FLOAT_EQ(sphere->radius(), 0.35f);
  EXPECT_EQ(sphere->material().name, "TEST");
  EXPECT_EQ(sphere->material().bounciness, 0.0f);
  EXPECT_EQ(sphere->material().dynamicFriction, 0.0f);
  EXPECT_EQ(sphere->material().staticFriction, 0.0f);

  // Changing a field does nothing by itself; ApplySettings copies it to the collider and to the
  // bump stop's sphere. Both are updated in place, so pointers taken earlier still show the new
  // radius.
  wheel.wheelRadius = 0.4f;  // an edit, applied again
  wheel.ApplySettings();
  EXPECT_FLOAT_EQ(sphere->radius(), 0.4f);
  EXPECT_FLOAT_EQ(c.radius(), 0.4f);
}

// ApplySettings is allowed before Initialize and does nothing, but these calls need the collider
// and report its absence by throwing.
TEST(WheelComponentSetup, UsingTheWheelBeforeInitializeIsAConfigurationError) {
  World w;
  VexaWheelComponent& wheel = w.createObject("WheelR").addComponent<VexaWheelComponent>();
  EXPECT_THROW(wheel.UpdateWheel(1, 0, 0, 0.02f), ConfigError);
  EXPECT_THROW(wheel.OnReset(), ConfigError);
  EXPECT_THROW((void)wheel.IsGrounded(), ConfigError);
}

// While locked, the stop moves down by 2% of its remaining way in each 0.02 s update. After three
// updates it has covered 1 - 0.98^3, about 5.9% of the suspension length. Unlocking eases it back
// to the mount, and a one second step completes that at once.
TEST(WheelComponentSetup, SuspensionLockEasesTheBumpStopToFullExtension) {
  Smoothing s;
  s.mount.transform().setPosition({0, 2, 0});
  s.wheel.suspLock = true;
  GameObject& stop = *s.wheel.bumpStop();
  float remaining = s.wheel.suspensionLength;
  for (int i = 0; i < 3; ++i) {
    s.wheel.UpdateWheel(0, 0, 0, 0.02f);
    remaining *= 0.98f;
    EXPECT_NEAR(stop.transform().position().y, 2 - (s.wheel.suspensionLength - remaining), 1e-5f) << i;
  }
  s.wheel.suspLock = false;
  s.wheel.UpdateWheel(0, 0, 0, 1.0f);
  EXPECT_NEAR(stop.transform().position().y, 2.0f, 1e-5f);
}

TEST(WheelComponentProbe, HeightAboveGroundTable) {
  struct Case {
    const char* what;
    float groundBelow;  // < 0: no ground
    bool trigger;
    int layer;
    float expected;
  };
  // The result is the distance straight down minus 1, so 0.7 m reads as -0.3. The probe ends at 2
  // m and reports 1 when it finds nothing, the same as for ground at exactly 2 m. Unlike the
  // collider's sweep it does count triggers.
  const Case cases[] = {
      {"0.7 m below", 0.7f, false, Ostrel::GameLayer::Ground, -0.3f},
      {"1.5 m below", 1.5f, false, Ostrel::GameLayer::Road, 0.5f},
      {"1 m below", 1.0f, false, Ostrel::GameLayer::Ground, 0.0f},
      {"nothing within 2 m", 2.5f, false, Ostrel::GameLayer::Ground, 1.0f},
      {"no ground", -1, false, Ostrel::GameLayer::Ground, 1.0f},
      {"outside the mask", 0.7f, false, Layer::Default, 1.0f},
      {"a trigger counts by default", 0.7f, true, Ostrel::GameLayer::Ground, -0.3f},
  };
  for (const Case& k : cases) {
    Smoothing s;
    s.mount.transform().setPosition({0, 5, 0});
    if (k.groundBelow >= 0) {
      GameObject& g = groundBox(s.w, 5 - k.groundBelow, {10, 1, 10}, {0, 0, 0}, k.layer);
      g.getComponent<BoxCollider>()->setIsTrigger(k.trigger);
    }
    s.w.flushPending();
    EXPECT_NEAR(s.wheel.GetHeightAboveGround(), k.expected, 1e-4f) << k.what;
  }
}

TEST(WheelComponentReadouts, DebugLineAndReadoutsFollowTheCollider) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 0.7f, 0});
  rig.wheel->debug = true;
  rig.start(w);
  LogCapture log(w.log());
  for (int i = 0; i < 30; ++i) w.step();
  ASSERT_EQ(log.lines().size(), 30u);
  const VexaWheelComponent& wh = *rig.wheel;
  // Nothing has updated the wheel since the last step, so the last line must hold the very numbers
  // that are still in the readout fields.
  EXPECT_EQ(log.lines().back().text, "s/d: " + formatFloat(wh.fSpring) + " : " + formatFloat(wh.fDamp));
  EXPECT_GT(wh.fSpring, 0.0f);
  const VexaWheelCollider& c = rig.collider();
  EXPECT_EQ(wh.fSpring, c.springForce());
  EXPECT_EQ(wh.fDamp, c.dampForce());
  EXPECT_EQ(wh.comp, c.compressionDistance());
  EXPECT_EQ(wh.rpm, c.rpm());
  EXPECT_EQ(wh.localVelocity, c.wheelLocalVelocity());
  rig.wheel->debug = false;
  w.step();
  EXPECT_EQ(log.lines().size(), 30u);
}

// The sign is opposite to ordinary acceleration: going from 0 to 1 m/s in 0.02 s reads as (0 - 1)
// / 0.02 = -50. Code that uses this field has to allow for that.
TEST(WheelComponentReadouts, AccelerationIsPreviousMinusCurrentVelocity) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 0.7f, 0});
  rig.driver->wheel = nullptr;  // stepped by hand below
  rig.start(w);
  rig.rb->setUseGravity(false);
  rig.wheel->UpdateWheel(0, 0, 0, 0.02f);
  rig.rb->setVelocity({0, 0, 1});
  rig.wheel->UpdateWheel(0, 0, 0, 0.02f);
  EXPECT_NEAR(rig.wheel->localAcceleration.z, -1.0f / 0.02f, 1e-2f);
  // A zero step has no rate of change.
  rig.rb->setVelocity({0, 0, 2});
  // Dividing by a zero step would give infinity, so the acceleration is set to zero. The velocity
  // readout is still brought up to date.
  rig.wheel->UpdateWheel(0, 0, 0, 0);
  EXPECT_EQ(rig.wheel->localAcceleration, Vector3::zero());
  EXPECT_NEAR(rig.wheel->localVelocity.z, 2.0f, 1e-4f);
}

TEST(WheelComponentReadouts, VisualNodesFollowSteerCompressionAndSpin) {
  World w;
  groundBox(w, 0);
  OneWheelRig rig(w, {0, 5, 0});  // in the air, so the spin is kept
  // The nodes are nested, steering over suspension over spin, so the wheel turns with the steering
  // and moves with the suspension. Another nesting would mix these rotations.
  GameObject& steerNode = w.createObject("steer", &rig.mount->transform());
  GameObject& suspNode = w.createObject("susp", &steerNode.transform());
  GameObject& spinNode = w.createObject("spin", &suspNode.transform());
  rig.wheel->steeringTransform = &steerNode.transform();
  rig.wheel->suspensionTransform = &suspNode.transform();
  rig.wheel->wheelTransform = &spinNode.transform();
  rig.wheel->maxSteerAngle = 20;
  // 50 x 0.02 = 1, so the full 20 degrees are reached in the single step below.
  rig.wheel->steeringResponse = 50;  // reaches the target in one step
  rig.driver->steer = 1;
  rig.start(w);
  rig.collider().setAngularVelocity(2);
  w.step();
  EXPECT_NEAR(steerNode.transform().localEulerAngles().y, 20.0f, 1e-3f);
  const Vector3 mountPos = rig.mount->transform().position();
  // The suspension node hangs below the mount by the 0.5 m length less the compression.
  EXPECT_NEAR(suspNode.transform().position().y, mountPos.y - (0.5f - rig.collider().compressionDistance()),
              1e-4f);
  // Spinning forward turns the top of the wheel forward: its up axis gains forward.
  const Vector3 upInSteer = steerNode.transform().inverseTransformDirection(spinNode.transform().up());
  // The up axis is read in the steering node's frame, which takes the 20 degrees of yaw out and
  // leaves the spin. At 2 rad/s one step turns the wheel by about 0.04 rad, enough to show its
  // direction.
  EXPECT_GT(upInSteer.z, 0.0f);
}

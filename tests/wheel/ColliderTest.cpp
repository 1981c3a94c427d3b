/*
 * Checks a suspension wheel collider from its smallest rules up to whole updates against a ground
 * box. The early tests use a bare collider and, through Access, write state such as local force,
 * velocity and contact axes before calling one internal step, so the spring, slope hold, friction
 * cap or tyre model is seen alone. The sweep and contact tests build a body with a wheel mount
 * above the ground and call UpdateWheel, which runs the sweep, spring and friction together. No
 * test here steps the world, so position and velocity stay as the test set them, while spin,
 * compression and contact carry over from one update to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "WheelFixtures.h"
#include "game/GameLayers.h"

using namespace wheeltest;
using VexaWheel::VexaWheelFrictionCurve;
using VexaWheel::VexaWheelFrictionType;
using VexaWheel::VexaWheelSweepType;

namespace {

// A bare collider on its own object: for the rules that need no ground.
struct Bare {
  // The world has to be declared before the reference, because members initialise in declaration
  // order and the collider is created inside this world.
  World w;
  VexaWheelCollider& c = w.createObject("WheelR").addComponent<VexaWheelCollider>();
};

// A body whose wheel mount sits `height` above a ground box; nothing is stepped, so each
// UpdateWheel sees the scene exactly as built.
struct SweepScene {
  // Declaration order matters here too: the body and the mount are created in the world, and the
  // mount takes the body's transform as its parent.
  World w;
  GameObject& body = w.createObject("Body");
  Rigidbody& rb = body.addComponent<Rigidbody>();
  GameObject& mount = w.createObject("WheelR", &body.transform());
  VexaWheelCollider& c = mount.addComponent<VexaWheelCollider>();

  // Length 0.5 plus radius 0.5 gives a reach of 1 m, so a height of 0.8 leaves 0.2 m of
  // compression and a height of 1.2 leaves the wheel in the air. With mass 1 the inertia is 0.5 x
  // 1 x 0.25 = 0.125.
  explicit SweepScene(float height, VexaWheelSweepType type = VexaWheelSweepType::RAY) {
    groundBox(w, 0);
    body.setLayer(Ostrel::GameLayer::Motorcycle);
    body.transform().setPosition({0, height, 0});
    body.addComponent<BoxCollider>().setSize({0.2f, 0.2f, 0.2f});
    rb.setUseGravity(false);
    c.setRigidbody(&rb);
    c.setRaycastMask(VexaWheelComponent::GroundMask);
    c.setRadius(0.5f);
    c.setMass(1);
    c.setLength(0.5f);
    c.setSweepType(type);
    w.flushPending();
  }
  // Moves the body alone; the mount is its child and follows. The world is not stepped, so the
  // wheel notices the new height at the next UpdateWheel.
  void moveTo(float height) { body.transform().setPosition({0, height, 0}); }
};

}  // namespace

// --- setter rules ---

TEST(WheelColliderSetters, ClampAbsoluteAndUnitRules) {
  Bare b;
  // The setters and getters are plain function pointers, which lambdas convert to only while they
  // capture nothing.
  struct Case {
    const char* what;
    void (*set)(VexaWheelCollider&);
    float (*get)(const VexaWheelCollider&);
    float expected;
  };
  const Case cases[] = {
      {"offset above 1 clamps to 1", [](VexaWheelCollider& c) { c.setForceApplicationOffset(1.5f); },
       [](const VexaWheelCollider& c) { return c.forceApplicationOffset(); }, 1.0f},
      {"offset below 0 clamps to 0", [](VexaWheelCollider& c) { c.setForceApplicationOffset(-0.2f); },
       [](const VexaWheelCollider& c) { return c.forceApplicationOffset(); }, 0.0f},
      {"brake torque stores its magnitude", [](VexaWheelCollider& c) { c.setBrakeTorque(-50); },
       [](const VexaWheelCollider& c) { return c.brakeTorque(); }, 50.0f},
      {"motor torque keeps its sign", [](VexaWheelCollider& c) { c.setMotorTorque(-50); },
       [](const VexaWheelCollider& c) { return c.motorTorque(); }, -50.0f},
      {"60 rpm is 2 pi rad/s", [](VexaWheelCollider& c) { c.setRpm(60); },
       [](const VexaWheelCollider& c) { return c.angularVelocity(); }, 6.2831855f},
      {"1 rad/s reads as 9.549296 rpm", [](VexaWheelCollider& c) { c.setAngularVelocity(1); },
       [](const VexaWheelCollider& c) { return c.rpm(); }, 9.549296f},
  };
  // One collider serves all rows. Each row reads back only the value it has just set, so what
  // earlier rows left behind does not matter.
  for (const Case& k : cases) {
    k.set(b.c);
    EXPECT_FLOAT_EQ(k.get(b.c), k.expected) << k.what;
  }
}

// Inertia is that of a solid disc: 0.5 x 2 x 0.5 x 0.5 = 0.25, with inverse 4. The mass is set
// before the radius, so the inertia and its inverse must also be right after a later change of
// radius. A spin of 4 rad/s then gives 4 x 0.5 = 2 m/s at the rim.
TEST(WheelColliderSetters, MassAndRadiusRefreshInertiaAndInverses) {
  Bare b;
  b.c.setMass(2);
  b.c.setRadius(0.5f);
  EXPECT_FLOAT_EQ(b.c.momentOfInertia(), 0.25f);
  EXPECT_FLOAT_EQ(Access::inertiaInverse(b.c), 4.0f);
  EXPECT_FLOAT_EQ(Access::radiusInverse(b.c), 2.0f);
  EXPECT_FLOAT_EQ(Access::massInverse(b.c), 0.5f);
  EXPECT_FLOAT_EQ(b.c.linearVelocity(), 0.0f);
  b.c.setAngularVelocity(4);
  EXPECT_FLOAT_EQ(b.c.linearVelocity(), 2.0f);
}

TEST(WheelColliderSetters, NoneKeepsTheFrictionCurve) {
  Bare b;
  const VexaWheelFrictionCurve grippy(0.1f, 2, 0.2f, 2.5f, 1);
  b.c.setForwardFrictionCurve(&grippy);
  b.c.setForwardFrictionCurve(nullptr);
  b.c.setSidewaysFrictionCurve(nullptr);
  EXPECT_FLOAT_EQ(b.c.forwardFrictionCurve().max(), 2.5f);
  EXPECT_FLOAT_EQ(b.c.sidewaysFrictionCurve().max(), 1.05f);
}

TEST(WheelColliderSetters, GravityStoresItsDirectionForTheSlopeHold) {
  Bare b;
  b.c.setGravityVector({0, -20, 0});
  EXPECT_EQ(b.c.gravityVector(), (Vector3{0, -20, 0}));
  // Only the direction enters: the hold force on a slope is the same as with 9.81.
  Access::wR(b.c) = Vector3{0.866025f, -0.5f, 0};
  // The normal of a 30 degree slope falling towards +x: sin 30 = 0.5 sideways and cos 30 = 0.866
  // up. It is at right angles to the downhill axis stored in wR.
  Vector3 n{0.5f, 0.866025f, 0};
  Vector3 strong = Access::calcAG(b.c, n, 100);
  b.c.setGravityVector({0, -9.81f, 0});
  Vector3 normal = Access::calcAG(b.c, n, 100);
  EXPECT_NEAR(strong.x, normal.x, 1e-4f);
  EXPECT_NEAR(strong.y, normal.y, 1e-4f);
}

// --- slip functions ---

TEST(WheelColliderSlip, LongitudinalAndLateralSlipTable) {
  // For the longitudinal rows a is the ground speed and b the wheel's surface speed; for the
  // lateral rows a is the forward speed and b the sideways speed.
  Bare b;
  struct Case {
    const char* what;
    bool lateral;
    float a, b, expected;
  };
  // The longitudinal rows fit the speed difference divided by the algebraically larger speed,
  // clamped to 1. Forwards, 10 and 9 give 1 / 10; backwards, -10 and -9 give 1 / 9, since -9 is
  // the larger. Where that speed is zero the slip is 1, unless both are zero, which gives 0. The
  // lateral rows are the slip angle as a share of 90 degrees, so 45 degrees gives 0.5, and signs
  // drop out.
  const Case cases[] = {
      {"long: wheel slower than the ground", false, 10, 9, 0.1f},
      {"long: reversing, relative to the slower speed", false, -10, -9, 1.0f / 9.0f},
      {"long: zero ground speed, wheel backwards", false, 0, -2, 1.0f},
      {"long: both zero", false, 0, 0, 0.0f},
      {"long: spinning up from rest", false, 0, 3, 1.0f},
      {"long: opposite directions clamp to 1", false, 5, -5, 1.0f},
      // Creeping speeds are measured against the faster speed like any other: no floor.
      {"long: creeping, wheel a little slower", false, 0.04f, 0.015f, 0.625f},
      {"long: creeping, wheel spinning up", false, 0.01f, 0.3f, 0.29f / 0.3f},
      {"long: locked at walking pace", false, 0.2f, 0, 1.0f},
      {"long: rolling back a little, wheel locked", false, -0.3f, 0, 1.0f},
      {"long: at rest, wheel turning back a little", false, 0, -0.01f, 1.0f},
      {"long: creeping backwards", false, -0.4f, -0.3f, 1.0f / 3.0f},
      {"lat: 45 degrees", true, 1, 1, 0.5f},
      {"lat: sliding sideways at no forward speed", true, 0, 3, 1.0f},
      {"lat: no sideways speed", true, 5, 0, 0.0f},
      {"lat: small angle", true, 10, 1, std::atan(0.1f) * 57.29578f / 90.0f},
      {"lat: backwards and left", true, -10, -1, std::atan(0.1f) * 57.29578f / 90.0f},
  };
  for (const Case& k : cases) {
    float got = k.lateral ? Access::calcLatSlip(b.c, k.a, k.b) : Access::calcLongSlip(b.c, k.a, k.b);
    EXPECT_NEAR(got, k.expected, 1e-6f) << k.what;
  }
}

// --- combined cap ---

TEST(WheelColliderCap, CombinedFrictionTable) {
  // The load is the spring's local force plus the external spring force, and it limits the length
  // of the combined lateral and longitudinal force. Scaling both by one factor keeps the direction
  // of the force.
  Bare b;
  struct Case {
    const char* what;
    float load, ext, fLat, fLong, lat, lon;
  };
  // At 1000 N of load the cap is 1150 N. The force (-1000, 800) is about 1280.6 N long, so the
  // factor is about 0.898 and the results are about -898 and 718.4. The force (300, 400) is 500 N
  // long and passes unchanged.
  const float s = 1150.0f / std::sqrt(1000.0f * 1000.0f + 800.0f * 800.0f);
  const Case cases[] = {
      {"over the cap scales both", 1000, 0, -1000, 800, -1000 * s, 800 * s},
      {"under the cap passes", 1000, 0, 300, 400, 300, 400},
      {"external spring force adds load", 500, 500, 300, 400, 300, 400},
      {"no load, no force passes", 0, 0, 0, 0, 0, 0},
      {"no load caps to zero", 0, 0, 30, -40, 0, 0},
      // A negative load allows no friction; it must not flip the force or produce NaN.
      {"negative load, no force", 100, -300, 0, 0, 0, 0},
      {"negative load caps to zero", 100, -300, 30, -40, 0, 0},
  };
  for (const Case& k : cases) {
    // Stands in for the spring step, which would normally leave the load in the y component.
    Access::localForce(b.c).y = k.load;
    b.c.setExternalSpringForce(k.ext);
    // Starting from NaN makes the row fail if the call leaves an output unwritten, because a
    // comparison with NaN is never true.
    float lat = NAN, lon = NAN;
    Access::combinatorialFriction(b.c, k.fLat, k.fLong, lat, lon);
    EXPECT_NEAR(lat, k.lat, 1e-2f) << k.what;
    EXPECT_NEAR(lon, k.lon, 1e-2f) << k.what;
  }
}

// --- spring and damper ---

TEST(WheelColliderSpring, SpringDamperAndTheFloorAtZero) {
  // The step takes no time argument and works with 0.02 s. Compressing from 0.1 to 0.11 m gives
  // 1000 x 0.11 = 110 N from the spring and 0.01 / 0.02 x 1500 = 750 N from the damper. With a
  // spring curve of 0.5 at 0.1 m the expected force is 5 N above the linear 100 N.
  Bare b;
  b.c.setSpring(1000);
  b.c.setDamper(1500);
  struct Case {
    const char* what;
    float prev, now, springCurve, expected;
  };
  const Case cases[] = {
      {"at rest", 0.1f, 0.1f, 0, 100},
      {"progressive spring", 0.1f, 0.1f, 0.5f, 105},
      {"compressing adds the damper", 0.1f, 0.11f, 0, 110 + 750},
      {"fast extension floors at zero", 0.2f, 0.1f, 0, 0},
      {"fully extended", 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    b.c.setSpringCurve(k.springCurve);
    Access::prevCompression(b.c) = k.prev;
    Access::compression(b.c) = k.now;
    Access::calcSpring(b.c);
    EXPECT_NEAR(Access::localForce(b.c).y, k.expected, 1e-2f) << k.what;
    // The damper readout is not floored, unlike the total. In the fast extension row it reads -0.1
    // / 0.02 x 1500 = -7500 N, which outweighs the spring's 100 N, and the wheel force becomes 0
    // instead of pulling the body down.
    EXPECT_NEAR(b.c.dampForce(), (k.now - k.prev) / 0.02f * 1500, 1e-1f) << k.what;
  }
}

// --- slope hold ---

TEST(WheelColliderSlopeHold, FlatGroundNeedsNoHoldAndSlopesAreHeldUphill) {
  // wR is the wheel's sideways axis at the contact and wF its forward axis. They are set by hand
  // here because no sweep has run to work them out.
  Bare b;
  const Vector3 downhill{0.866025f, -0.5f, 0};  // 30 degree slope falling towards +x
  const Vector3 n{0.5f, 0.866025f, 0};
  Access::wR(b.c) = Vector3{1, 0, 0};
  Access::wF(b.c) = Vector3{0, 0, 1};
  EXPECT_EQ(Access::calcAG(b.c, Vector3::up(), 1000), Vector3::zero());

  // Across the wheel: always held, by the spring force times sin 30 times cos 30.
  Access::wR(b.c) = downhill;
  Access::wF(b.c) = Vector3{0, 0, 1};
  Vector3 across = Access::calcAG(b.c, n, 100);
  EXPECT_NEAR(Vector3::dot(across, downhill), -43.30127f, 1e-3f);

  // Along the wheel: only while the brake outweighs the motor below 4 m/s, fading from 2 m/s.
  Access::wR(b.c) = Vector3{0, 0, 1};
  // wR is level now, so whatever hold is found comes from the forward axis and its brake
  // condition.
  Access::wF(b.c) = downhill;
  struct Case {
    float vz, brake, motor, expected;
  };
  // The full hold is 100 x sin 30 x cos 30 = 43.3 N uphill, hence negative along downhill. At 3
  // m/s it has faded by half, (4 - 3) / 2, to 21.65 N, and at 4 m/s it is gone. The sign of the
  // speed does not matter, and a brake that merely equals the motor gives no hold.
  const Case cases[] = {
      {1, 10, 0, -43.30127f}, {-1, 10, 0, -43.30127f}, {3, 10, 0, -21.650635f}, {4, 10, 0, 0},
      {1, 0, 0, 0},           {1, 10, 10, 0}};
  for (const Case& k : cases) {
    Access::localVelocity(b.c).z = k.vz;
    b.c.setBrakeTorque(k.brake);
    b.c.setMotorTorque(k.motor);
    EXPECT_NEAR(Vector3::dot(Access::calcAG(b.c, n, 100), downhill), k.expected, 1e-3f)
        << "vz " << k.vz << " brake " << k.brake << " motor " << k.motor;
  }
}

// --- standard friction model ---

namespace {
// Load is in newtons, vz and vx are the forward and sideways ground speeds in m/s, spin is in
// rad/s, and motor and brake are torques in N m.
struct TyreCase {
  float load, vz, vx, spin, motor, brake;
};
// Runs the friction step on a wheel of radius 0.5 and mass 1 (inertia 0.125), no rolling resistance.
void runTyre(VexaWheelCollider& c, const TyreCase& k,
             VexaWheelFrictionType model = VexaWheelFrictionType::STANDARD) {
  c.setRadius(0.5f);
  c.setMass(1);
  c.setRollingResistance(0);
  c.setFrictionModel(model);
  // Load and ground velocity are written directly in place of the sweep and the spring, so both
  // must be set before calcFriction. That step also advances the spin, so angularVelocity()
  // afterwards is a result and no longer the value passed in.
  Access::localForce(c) = {0, k.load, 0};
  Access::localVelocity(c) = {k.vx, 0, k.vz};
  c.setAngularVelocity(k.spin);
  c.setMotorTorque(k.motor);
  c.setBrakeTorque(k.brake);
  Access::calcFriction(c);
}
}  // namespace

TEST(WheelColliderTyre, LateralForceIsLimitedAtLowSideSpeed) {
  Bare b;
  // The wheel's surface speed is 20 x 0.5 = 10 m/s, equal to the ground speed, so there is no
  // longitudinal slip. The lateral force is the load times the side speed, 1000 x 1, against the
  // direction of sliding.
  runTyre(b.c, {1000, 10, 1, 20, 0, 0});
  EXPECT_FLOAT_EQ(b.c.lateralForce(), -1000.0f);  // the curve would allow more than 1000
  EXPECT_FLOAT_EQ(b.c.longitudinalForce(), 0.0f);
}

// 20 rad/s at radius 0.5 is exactly the ground speed of 10 m/s. The forces and the slip are
// compared without tolerance, so even a tiny leftover force on a freely rolling wheel fails.
TEST(WheelColliderTyre, MatchedRollingGivesNoFriction) {
  Bare b;
  runTyre(b.c, {1000, 10, 0, 20, 0, 0});
  EXPECT_EQ(b.c.lateralForce(), 0.0f);
  EXPECT_EQ(b.c.longitudinalForce(), 0.0f);
  EXPECT_EQ(b.c.longitudinalSlip(), 0.0f);
  EXPECT_FLOAT_EQ(b.c.angularVelocity(), 20.0f);
}

TEST(WheelColliderTyre, BrakeBeyondTheSpinLocksTheWheel) {
  Bare b;
  // The brake takes the spin to 0; the tyre reaction leaves less than the brake has left.
  runTyre(b.c, {1000, 5, 0, 10, 0, 1000});
  // Stopping 10 rad/s in one 0.02 s step takes 10 x 0.125 / 0.02 = 62.5 N m, which leaves 937.5 N
  // m of the brake. The tyre pushes back with at most 700 x 0.5 = 350 N m, too little to turn the
  // wheel again, so the spin must be exactly zero.
  EXPECT_EQ(b.c.angularVelocity(), 0.0f);
  EXPECT_FLOAT_EQ(b.c.longitudinalSlip(), 1.0f);
  // Braking force up to the curve limit at full slip: 1000 N x 0.7.
  EXPECT_NEAR(b.c.longitudinalForce(), -700.0f, 1e-2f);
}

// The curve alone would allow 700 N at full slip. At crawling speed so large a force would push
// the wheel past standstill within a step, so the limit shrinks with the ground speed.
TEST(WheelColliderTyre, LockedWheelBrakeForceIsLimitedByGroundSpeed) {
  Bare b;
  // At 0.1 m/s the lock may add no more than N |vz| = 100 N in total.
  runTyre(b.c, {1000, 0.1f, 0, 0, 0, 1000});
  EXPECT_EQ(b.c.angularVelocity(), 0.0f);
  EXPECT_NEAR(b.c.longitudinalForce(), -100.0f, 1e-3f);
}

TEST(WheelColliderTyre, EveryFrictionModelComputesTheStandardOne) {
  // The rim moves at 5 x 0.5 = 2.5 m/s over ground passing at 6 m/s, with some sideways motion,
  // motor and brake on top. Both force directions and the spin are therefore at work, and a model
  // that differed in one of them would show.
  const TyreCase k{800, 6, 0.7f, 5, 40, 3};
  Bare ref;
  runTyre(ref.c, k);
  for (VexaWheelFrictionType model : {VexaWheelFrictionType::PACEJKA, VexaWheelFrictionType::PHSYX,
                                      static_cast<VexaWheelFrictionType>(7)}) {
    // A new collider for each model, because the friction step changes the spin it starts from.
    Bare b;
    runTyre(b.c, k, model);
    EXPECT_EQ(b.c.lateralForce(), ref.c.lateralForce()) << static_cast<int>(model);
    EXPECT_EQ(b.c.longitudinalForce(), ref.c.longitudinalForce()) << static_cast<int>(model);
    EXPECT_EQ(b.c.angularVelocity(), ref.c.angularVelocity()) << static_cast<int>(model);
    EXPECT_EQ(b.c.longitudinalSlip(), ref.c.longitudinalSlip()) << static_cast<int>(model);
  }
}

// One step without ground contact. The motor row gains 10 x 0.16 = 1.6 rad/s and the braked row
// loses as much. The resistance row also loses 1.6, which fits a torque of resistance times spin,
// 1 x 10. A brake or resistance larger than needed stops at zero and does not turn the wheel
// backwards.
TEST(WheelColliderTyre, AirborneSpinTable) {
  struct Case {
    const char* what;
    bool sized;
    float spin, motor, brake, rotRes, expected;
  };
  // Radius 0.5, mass 1: inverse inertia 8, so 1 N m changes the spin by 0.16 rad/s per step.
  const Case cases[] = {
      {"no torque keeps the spin", true, 5, 0, 0, 0, 5},
      {"motor spins up", true, 5, 10, 0, 0, 6.6f},
      {"brake stops but never reverses", true, 1, 0, 100, 0, 0},
      {"brake slows", true, 10, 0, 10, 0, 8.4f},
      {"resistance cannot reverse", true, 3, 0, 0, 1000, 0},
      {"resistance slows by its share", true, 10, 0, 0, 1, 8.4f},
      {"unsized wheel ignores torque", false, 0, 100, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Bare b;
    // Without radius and mass there is no usable inertia. The torque must then be ignored rather
    // than turn the spin into infinity or NaN.
    if (k.sized) {
      b.c.setRadius(0.5f);
      b.c.setMass(1);
    }
    b.c.setAngularVelocity(k.spin);
    b.c.setMotorTorque(k.motor);
    b.c.setBrakeTorque(k.brake);
    b.c.setRotationalResistance(k.rotRes);
    Access::integrateUngroundedTorques(b.c);
    EXPECT_NEAR(b.c.angularVelocity(), k.expected, 1e-4f) << k.what;
  }
}

// --- ground sweeps and contact ---

TEST(WheelColliderSweep, CompressionFromEachSweep) {
  struct Case {
    VexaWheelSweepType type;
    float height;
    bool grounded;
    float compression;
  };
  // L = 0.5, r = 0.5: contact at full extension 1 m below the mount for every shape.
  const Case cases[] = {
      // A hit at exactly the maximum distance is the physics engine's call; just inside it reads ~0.
      {VexaWheelSweepType::RAY, 0.8f, true, 0.2f},
      {VexaWheelSweepType::SPHERE, 0.999f, true, 0.001f},
      {VexaWheelSweepType::SPHERE, 0.8f, true, 0.2f},
      {VexaWheelSweepType::CAPSULE, 0.8f, true, 0.2f},
      {VexaWheelSweepType::RAY, 1.2f, false, 0.0f},
      {VexaWheelSweepType::SPHERE, 1.2f, false, 0.0f},
      {VexaWheelSweepType::CAPSULE, 1.2f, false, 0.0f},
      {static_cast<VexaWheelSweepType>(9), 0.8f, true, 0.2f},
  };
  // Compression is 1 m minus the mount height, so 0.8 gives 0.2. The sweep type made from 9 must
  // still find the ground, with the same compression as the other shapes.
  for (const Case& k : cases) {
    SweepScene s(k.height, k.type);
    s.c.UpdateWheel();
    EXPECT_EQ(s.c.isGrounded(), k.grounded) << static_cast<int>(k.type) << " at " << k.height;
    EXPECT_NEAR(s.c.compressionDistance(), k.compression, 2e-3f)
        << static_cast<int>(k.type) << " at " << k.height;
    if (k.grounded) {
      EXPECT_NEAR(s.c.contactNormal().y, 1.0f, 1e-4f);
      EXPECT_NE(s.c.contactColliderHit(), nullptr);
      EXPECT_NEAR(s.c.worldHitPos().y, 0.0f, 2e-3f);  // the wheel's lowest point is on the ground
    }
  }
}

// The kerb spans z 0.3 to 0.5. A sphere of radius 0.5 coming down under the mount touches the
// kerb's near edge with its centre at y 0.7, before it could reach the ground at y 0.5. The ray
// goes straight down at z 0, misses the kerb and must report the ground.
TEST(WheelColliderSweep, ShapesSeeWhatTheRayMissesAndSkipTriggersAndOtherLayers) {
  for (VexaWheelSweepType type :
       {VexaWheelSweepType::RAY, VexaWheelSweepType::SPHERE, VexaWheelSweepType::CAPSULE}) {
    SweepScene s(0.8f, type);
    // A trigger and a box on a layer outside the mask, both above the ground under the mount.
    groundBox(s.w, 0.5f, {0.4f, 0.1f, 0.4f}, {0, 0, 0}, Ostrel::GameLayer::Ground, "trigger")
        .getComponent<BoxCollider>()
        ->setIsTrigger(true);
    groundBox(s.w, 0.6f, {0.4f, 0.1f, 0.4f}, {0, 0, 0}, Layer::Default, "other layer");
    // A raised kerb ahead of the mount, within the wheel's radius but off the ray's line.
    GameObject& kerb = groundBox(s.w, 0.3f, {2, 0.3f, 0.2f}, {0, 0, 0.4f}, Ostrel::GameLayer::Road, "kerb");
    // The scene's constructor flushed before these boxes existed, so they need a flush of their
    // own before the sweep.
    s.w.flushPending();
    s.c.UpdateWheel();
    ASSERT_TRUE(s.c.isGrounded()) << static_cast<int>(type);
    Collider* expected = type == VexaWheelSweepType::RAY ? s.w.find("Ground")->getComponent<BoxCollider>()
                                                         : kerb.getComponent<BoxCollider>();
    EXPECT_EQ(s.c.contactColliderHit(), expected) << static_cast<int>(type);
  }
}

TEST(WheelColliderSweep, CapsuleHitChoiceNearerOrRearOnATie) {
  // The function returns the address of one of the two hits passed in, so the result is compared
  // by address and is valid only as long as those hits are.
  RaycastHit front, rear;
  front.distance = 0.4f;
  rear.distance = 0.4f;
  EXPECT_EQ(Access::closerCapsuleHit(true, front, true, rear), &rear);
  front.distance = 0.3f;
  EXPECT_EQ(Access::closerCapsuleHit(true, front, true, rear), &front);
  front.distance = 0.5f;
  EXPECT_EQ(Access::closerCapsuleHit(true, front, true, rear), &rear);
  // Here the rear distance of 0.4 is still the smaller one, but its flag is false. The flags
  // decide first, and a distance counts only if its cast hit.
  EXPECT_EQ(Access::closerCapsuleHit(true, front, false, rear), &front);
  EXPECT_EQ(Access::closerCapsuleHit(false, front, true, rear), &rear);
  EXPECT_EQ(Access::closerCapsuleHit(false, front, false, rear), nullptr);
}

// The ground is within reach and the motor torque would change the spin, yet both contact and spin
// stay as they were: without a body the whole update is skipped, not just the forces.
TEST(WheelColliderSweep, NoBodyMeansNoUpdate) {
  SweepScene s(0.8f);
  s.c.setRigidbody(nullptr);
  s.c.setAngularVelocity(3);
  s.c.setMotorTorque(100);
  s.c.UpdateWheel();
  EXPECT_FALSE(s.c.isGrounded());
  EXPECT_EQ(s.c.angularVelocity(), 3.0f);
}

TEST(WheelColliderContact, ExternalContactCountsEvenFarAway) {
  SweepScene s(0.8f);
  s.c.setUseExternalHit(true);
  s.c.setExternalHitPoint({0, 0.8f - 3.0f, 0});
  s.c.setExternalHitNormal({0, 1, 0});
  s.c.UpdateWheel();
  EXPECT_TRUE(s.c.isGrounded());
  // The compression is 1 m of reach minus the 3 m to the given point, so -2. An external hit is
  // not checked against the reach, which means a grounded wheel can have negative compression; the
  // spring force stays at zero then.
  EXPECT_NEAR(s.c.compressionDistance(), -2.0f, 1e-5f);
  EXPECT_EQ(s.c.springForce(), 0.0f);
  EXPECT_EQ(s.c.contactColliderHit(), nullptr);
}

// There are two ways to be off the ground, and they leave different normals: an update that finds
// nothing sets zero, while clearGroundedState sets up. Use isGrounded() to tell whether there is
// contact, not the normal.
TEST(WheelColliderContact, LeavingTheGroundZeroesTheNormalClearingSetsUp) {
  SweepScene s(0.8f);
  s.c.UpdateWheel();
  ASSERT_TRUE(s.c.isGrounded());
  s.moveTo(3);
  s.c.UpdateWheel();
  EXPECT_FALSE(s.c.isGrounded());
  EXPECT_EQ(s.c.contactNormal(), Vector3::zero());
  EXPECT_EQ(s.c.contactColliderHit(), nullptr);
  EXPECT_EQ(s.c.springForce(), 0.0f);
  s.c.clearGroundedState();
  EXPECT_EQ(s.c.contactNormal(), Vector3::up());
  EXPECT_FALSE(s.c.isGrounded());
}

// The callback runs on the change from air to ground, not on each grounded update. Its argument is
// the wheel's local velocity worked out in that same update, so the fall of 2 m/s is still in it.
TEST(WheelColliderContact, ImpactFiresOnLandingOnlyWithThatUpdatesVelocity) {
  SweepScene s(3);
  std::vector<Vector3> impacts;
  s.c.setImpactCallback([&](const Vector3& v) { impacts.push_back(v); });
  s.rb.setVelocity({0, -2, 1});
  s.c.UpdateWheel();
  EXPECT_TRUE(impacts.empty());  // in the air
  s.moveTo(0.8f);
  s.c.UpdateWheel();
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_EQ(impacts[0], s.c.wheelLocalVelocity());
  EXPECT_NEAR(impacts[0].y, -2.0f, 1e-4f);
  EXPECT_NEAR(impacts[0].z, 1.0f, 1e-4f);
  s.c.UpdateWheel();
  EXPECT_EQ(impacts.size(), 1u);  // still on the ground
  s.c.setImpactCallback(nullptr);
  // The wheel has to leave the ground and land again here, since a further update while grounded
  // would not call back in any case.
  s.moveTo(3);
  s.c.UpdateWheel();
  s.moveTo(0.8f);
  s.c.UpdateWheel();  // cleared callback: nothing to call
  EXPECT_EQ(impacts.size(), 1u);
}

TEST(WheelColliderContact, SteeringTurnsTheContactFrameRight) {
  SweepScene s(0.8f);
  s.rb.setVelocity({3, 0, 0});  // moving to the right
  s.c.UpdateWheel();
  EXPECT_NEAR(s.c.wheelLocalVelocity().x, 3.0f, 1e-4f);
  s.c.setSteeringAngle(90);  // a positive angle turns forward towards right
  // The local velocity is worked out during the update, so the new steering angle shows only after
  // another one. The body still moves along +x, which is now the wheel's forward axis.
  s.c.UpdateWheel();
  EXPECT_NEAR(s.c.wheelLocalVelocity().z, 3.0f, 1e-4f);
  EXPECT_NEAR(s.c.wheelLocalVelocity().x, 0.0f, 1e-4f);
}

TEST(WheelColliderContact, ForceReversalIsSoftenedAndRemembered) {
  // The same sliding update with and without an opposite force from the step before.
  float applied[2];
  float remembered[2];
  for (int i = 0; i < 2; ++i) {
    // A new scene for each pass, so the remembered force is the only difference between the two
    // updates.
    SweepScene s(0.8f);
    s.rb.setVelocity({0, 0, 2});  // the ground runs past a wheel that does not turn
    Access::prevFLong(s.c) = i == 0 ? 0.0f : 50.0f;
    s.c.UpdateWheel();
    applied[i] = s.c.longitudinalForce();
    remembered[i] = Access::prevFLong(s.c);
  }
  // Makes sure the plain force is negative, so that the remembered +50 really is opposite to it.
  // Otherwise the comparison below would not be about a reversal.
  ASSERT_LT(applied[0], 0.0f);
  EXPECT_NEAR(applied[1], applied[0] * 0.1f, 1e-4f);
  // What is remembered is the softened force, not the full one, so the next update compares
  // against what was really applied.
  EXPECT_EQ(remembered[1], applied[1]);
  EXPECT_EQ(remembered[0], applied[0]);
}

TEST(WheelColliderDebug, DrawsTheContactFrameOnlyWhileGrounded) {
  SweepScene s(0.8f);
  s.w.debug().setEnabled(true);
  // No update has run yet, so the wheel is not grounded and nothing may be drawn even with debug
  // lines enabled.
  s.c.drawDebug();
  EXPECT_TRUE(s.w.debug().lines().empty());
  s.c.UpdateWheel();
  s.c.drawDebug();
  ASSERT_EQ(s.w.debug().lines().size(), 3u);
  const auto& force = s.w.debug().lines()[0];
  // On level ground the force line is vertical, so its height equals its length. The second line,
  // checked below, runs 10 m along the wheel's forward axis.
  EXPECT_NEAR(force.to.y - force.from.y, s.c.springForce(), 1e-3f);  // one metre per newton
  EXPECT_EQ(force.color.g, 0.0f);                                    // magenta
  EXPECT_NEAR(s.w.debug().lines()[1].to.z - s.w.debug().lines()[1].from.z, 10.0f, 1e-4f);
}

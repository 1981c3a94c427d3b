#include <gtest/gtest.h>

#include <thread>

#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/vehicle/CarRig.h"
#include "platform/vehicle/VehicleSystem.h"

using namespace Engine;
using carrig::Car;

namespace {
void run(World& w, int steps) {
  for (int i = 0; i < steps; ++i) w.step();
}

void setAll(Car& c, float motor, float brake = 0) {
  for (WheelCollider* wc : c.wheels) {
    wc->setMotorTorque(motor);
    wc->setBrakeTorque(brake);
  }
}

float yawOf(const Car& c) {
  Vector3 f = c.root->transform().forward();
  return std::atan2(f.x, f.z) * Mathf::Rad2Deg;
}

struct Settled : ::testing::Test {
  World w;
  Car c;
  void SetUp() override {
    carrig::ground(w);
    c = carrig::car(w, {0, 0.8f, 0});
    run(w, 150);  // 3 s to settle on the springs
  }
};
}  // namespace

TEST_F(Settled, RestsOnItsSpringsWithEveryWheelOnTheGround) {
  // Each spring carries a quarter of the weight: compression = load / stiffness.
  const float compression = carrig::Mass * 9.81f / 4 / carrig::Spring;
  const float expectedY = -carrig::WheelTopY + (carrig::Travel - compression) + carrig::WheelRadius;
  EXPECT_NEAR(c.root->transform().position().y, expectedY, 0.01f);
  EXPECT_EQ(w.system<VehicleSystem>().vehicleCount(), 1);
  for (WheelCollider* wc : c.wheels) {
    EXPECT_TRUE(wc->isGrounded());
    EXPECT_NEAR(wc->rpm(), 0.0f, 1.0f);
    WheelHit hit;
    ASSERT_TRUE(wc->getGroundHit(hit));
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_EQ(hit.collider->name(), "Ground");
    EXPECT_NEAR(hit.force, carrig::Mass * 9.81f / 4, 100.0f);
    // The simulated wheel's centre stands one radius above the ground.
    Vector3 pos;
    Quaternion rot;
    wc->getWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, carrig::WheelRadius, 0.01f);
  }
}

TEST_F(Settled, MotorDrivesForwardAndRpmMatchesTheGroundSpeed) {
  setAll(c, 400);
  run(w, 100);
  const float v = c.body->velocity().z;
  EXPECT_GT(v, 2.0f);
  EXPECT_NEAR(c.body->velocity().x, 0.0f, 0.05f);
  for (WheelCollider* wc : c.wheels) EXPECT_NEAR(wc->rpm(), v / carrig::WheelRadius * 9.549296f, 2.0f);
  // Backwards: negative torque, then negative rpm.
  setAll(c, -1200);
  run(w, 150);
  EXPECT_LT(c.body->velocity().z, -0.5f);
  EXPECT_LT(c.wheels[0]->rpm(), 0.0f);
}

TEST_F(Settled, SteeringRightTurnsTheCarRightAndTurnsThePose) {
  setAll(c, 300);
  for (int i = 0; i < 2; ++i) c.wheels[static_cast<size_t>(i)]->setSteerAngle(20);
  run(w, 150);
  EXPECT_GT(yawOf(c), 20.0f);
  EXPECT_LT(c.root->transform().rotation().eulerAngles().z, 5.0f);  // no roll over
  Vector3 pos;
  Quaternion rot;
  c.wheels[0]->getWorldPose(pos, rot);
  const float steered =
      Vector3::signedAngle(c.root->transform().forward(), rot * Vector3::forward(), Vector3::up());
  // The pose also carries the roll of the wheel, so compare the steer on the ground plane.
  Vector3 axle = rot * Vector3::right();
  EXPECT_NEAR(
      Vector3::signedAngle(c.root->transform().right(),
                           Vector3::projectOnPlane(axle, c.root->transform().up()), c.root->transform().up()),
      20.0f, 0.5f);
  (void)steered;
}

TEST_F(Settled, BrakeStopsARollingCar) {
  setAll(c, 600);
  run(w, 100);
  ASSERT_GT(c.body->velocity().z, 3.0f);
  setAll(c, 0, 1500);
  run(w, 150);
  EXPECT_LT(c.body->velocity().magnitude(), 0.05f);
  EXPECT_NEAR(c.wheels[0]->rpm(), 0.0f, 1.0f);
}

TEST(WheelCollider, BrakeActsWithOrWithoutMotorTorque) {
  // From a roll at about 6 m/s, 0.4 s of motor and brake on every wheel: the car's speed
  // changes by (motor - brake) / radius on four wheels over its mass (brakes within the
  // tyres' grip: harder braking unloads the rear wheels until they slide).
  struct Case {
    float motor, brake;
  };
  for (const Case k : {Case{600, 0}, Case{0, 900}, Case{600, 1500}, Case{600, 300}, Case{1500, 1500}}) {
    SCOPED_TRACE(testing::Message() << "motor " << k.motor << ", brake " << k.brake);
    World w;
    carrig::ground(w);
    Car c = carrig::car(w, {0, 0.8f, 0});
    run(w, 150);
    setAll(c, 600);
    while (c.body->velocity().z < 6.0f) w.step();
    const float v0 = c.body->velocity().z;
    setAll(c, k.motor, k.brake);
    run(w, 20);
    const float expected = v0 + (k.motor - k.brake) / carrig::WheelRadius * 4 / carrig::Mass * 0.4f;
    EXPECT_NEAR(c.body->velocity().z, expected, 0.1f + 0.05f * std::fabs(expected - v0));
  }
}

TEST(WheelCollider, ABrakeStrongerThanTheMotorStopsTheCarAndHoldsIt) {
  World w;
  carrig::ground(w);
  Car c = carrig::car(w, {0, 0.8f, 0});
  run(w, 150);
  setAll(c, 600);
  run(w, 100);
  ASSERT_GT(c.body->velocity().z, 3.0f);
  setAll(c, 600, 1500);
  run(w, 100);
  EXPECT_LT(c.body->velocity().magnitude(), 0.05f);
  const float z = c.root->transform().position().z;
  run(w, 100);
  EXPECT_NEAR(c.root->transform().position().z, z, 0.01f) << "held at rest under full motor";
}

TEST(WheelCollider, WheelOffTheGroundSpinsUnderItsMotorAndStopsUnderItsBrake) {
  World w;
  Car c = carrig::car(w, {0, 50, 0});
  c.body->setIsKinematic(true);  // held in the air
  c.wheels[0]->setMotorTorque(50);
  run(w, 50);
  EXPECT_FALSE(c.wheels[0]->isGrounded());
  // Spin-up of a 20 kg, 0.35 m wheel: I = m r^2 / 2.
  const float inertia = 0.5f * 20 * carrig::WheelRadius * carrig::WheelRadius;
  EXPECT_NEAR(c.wheels[0]->rpm(), 50 / inertia * 1.0f * 9.549296f, 40.0f);
  EXPECT_EQ(c.wheels[1]->rpm(), 0.0f);
  c.wheels[0]->setMotorTorque(0);
  c.wheels[0]->setBrakeTorque(500);
  run(w, 20);
  EXPECT_EQ(c.wheels[0]->rpm(), 0.0f);
  // The pose of a wheel in the air hangs at full travel.
  Vector3 pos;
  Quaternion rot;
  c.wheels[1]->getWorldPose(pos, rot);
  EXPECT_NEAR(pos.y, 50 + carrig::WheelTopY - carrig::Travel, 1e-4f);
}

TEST(WheelCollider, WheelsIgnoreLayersOutsideTheirGroundMask) {
  World w;
  carrig::ground(w, 50, Layer::Default);
  Car c = carrig::car(w, {0, 0.8f, 0});
  for (WheelCollider* wc : c.wheels) wc->setGroundMask(Layer::maskOf(10));  // nothing is on layer 10
  run(w, 3);
  for (WheelCollider* wc : c.wheels) EXPECT_FALSE(wc->isGrounded());
}

TEST(WheelCollider, DestroyingWheelsOrTheCarMidRunIsSafe) {
  World w;
  carrig::ground(w);
  Car c = carrig::car(w, {0, 0.8f, 0});
  setAll(c, 300);
  run(w, 20);
  w.destroy(c.wheels[3]->gameObject());
  run(w, 20);
  EXPECT_EQ(w.system<VehicleSystem>().vehicleCount(), 1);
  w.destroy(*c.body);  // the wheels lose their body
  run(w, 5);
  EXPECT_EQ(w.system<VehicleSystem>().vehicleCount(), 0);
  EXPECT_FALSE(c.wheels[0]->isGrounded());
  w.destroy(*c.root);
  run(w, 5);
  EXPECT_EQ(w.system<VehicleSystem>().vehicleCount(), 0);
}

TEST(WheelCollider, CarsInWorldsOnThreadsMatchSerialRuns) {
  // Each vehicle stands on its own fixed body, so parallel worlds share nothing.
  auto drive = [](float steer) {
    World w;
    carrig::ground(w);
    Car c = carrig::car(w, {0, 0.8f, 0});
    setAll(c, 350);
    c.wheels[0]->setSteerAngle(steer);
    c.wheels[1]->setSteerAngle(steer);
    run(w, 300);
    return c.root->transform().position();
  };
  std::vector<Vector3> serial, threaded(8);
  for (int i = 0; i < 8; ++i) serial.push_back(drive(-20.0f + 5.0f * static_cast<float>(i)));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back(
        [&, i] { threaded[static_cast<size_t>(i)] = drive(-20.0f + 5.0f * static_cast<float>(i)); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(serial[static_cast<size_t>(i)], threaded[static_cast<size_t>(i)]) << i;
}

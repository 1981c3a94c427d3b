#include <gtest/gtest.h>

#include <cmath>

#include "platform/effects/ParticleSystem.h"
#include "traffic/TrafficFixtures.h"

using namespace Engine;
using trafficfix::AICar;

namespace {
// The steering after one step of `repeats` interpolations toward `target` by `fraction`.
float steeredAfter(int repeats, float target, float fraction) {
  float s = 0;
  for (int i = 0; i < repeats; ++i) s = Mathf::lerp(s, target, fraction);
  return s;
}

// A car held still at the origin, facing +z, with a path the test lays out.
struct Held : ::testing::Test {
  World w;
  AIPath* p = nullptr;
  AICar c;
  void make(std::initializer_list<Vector3> nodes, float yaw = 0) {
    p = &trafficfix::path(w, nodes);
    c = trafficfix::aiCar(w, *p, {0, 0, 0}, yaw);
    c.car.body->setIsKinematic(true);
  }
  void teleport(const Vector3& at) { c.car.root->transform().setPosition(at); }
};
}  // namespace

TEST_F(Held, DrivesToABThenCAndLoopsBackToA) {
  const Vector3 a{0, 0, 10}, b{10, 0, 10}, cc{10, 0, 0};
  make({a, b, cc});
  w.step();
  EXPECT_EQ(c.ai->currentNode(), 0);  // far from A: keeps it
  std::vector<int> seen;
  for (const Vector3& at : {a, b, cc, a, b}) {
    teleport(at + Vector3{0.2f, 0, 0});
    w.step();
    seen.push_back(c.ai->currentNode());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1, 2}));
}

TEST_F(Held, TheSwitchComesBeforeTheSteeringOfTheSameStep) {
  make({{0, 0, 0.3f}, {10, 0, 0}});  // reached at once; the next one is straight to the right
  w.step();
  EXPECT_EQ(c.ai->currentNode(), 1);
  EXPECT_FLOAT_EQ(c.ai->targetSteerAngle(), 45.0f);
  // Four colliders: the two front wheels each move four times by a tenth of the gap.
  const float expected = steeredAfter(4, 45, 0.02f * 5);
  EXPECT_FLOAT_EQ(c.car.wheels[0]->steerAngle(), expected);
  EXPECT_FLOAT_EQ(c.car.wheels[1]->steerAngle(), expected);
  EXPECT_NEAR(expected, 45 * (1 - std::pow(0.9f, 4)), 1e-4f);
  EXPECT_EQ(c.car.wheels[2]->steerAngle(), 0.0f);
  EXPECT_EQ(c.car.wheels[3]->steerAngle(), 0.0f);
}

TEST(SimpleAICarController, AWaypointExactlyWaypointDistAwayIsStillTheTarget) {
  struct Case {
    float distance, waypointDist;
    int nodeAfter;
  } cases[] = {{0.5f, 0.5f, 0}, {0.49f, 0.5f, 1}, {2.0f, 2.0f, 0}, {1.99f, 2.0f, 1}, {0.0f, 0.0f, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.distance << " from a waypoint, waypointDist " << k.waypointDist);
    World w;
    AIPath& p = trafficfix::path(w, {{0, 0, k.distance}, {0, 0, 20}});
    AICar c = trafficfix::aiCar(w, p, {0, 0, 0});
    c.car.body->setIsKinematic(true);
    c.ai->waypointDist = k.waypointDist;
    w.step();
    EXPECT_EQ(c.ai->currentNode(), k.nodeAfter);
    // A waypoint on the car itself gives no direction: straight on, never NaN.
    EXPECT_TRUE(std::isfinite(c.ai->targetSteerAngle()));
  }
}

TEST(SimpleAICarController, TargetSteerAngleIsTheSideShareOfTheWaypointDirection) {
  struct Case {
    Vector3 local;
    float maxSteer, expected;
  } cases[] = {{{1, 0, 1}, 45, 45 / std::sqrt(2.0f)},
               {{0, 0, 5}, 45, 0},
               {{0, 0, -5}, 45, 0},
               {{5, 0, 0}, 45, 45},
               {{-5, 0, 0}, 45, -45},
               {{5, 0, 0}, 30, 30},
               {{3, 4, 0}, 45, 27}};  // height counts in the length
  for (float yaw : {0.0f, 90.0f, -135.0f})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << "yaw " << yaw << ", local " << k.local.x << " " << k.local.y << " " << k.local.z);
      World w;
      GameObject& frame = w.createObject("frame");
      frame.transform().setPositionAndRotation({3, 0, -2}, Quaternion::euler(0, yaw, 0));
      AIPath& p = trafficfix::path(w, {frame.transform().transformPoint(k.local)});
      AICar c = trafficfix::aiCar(w, p, {3, 0, -2}, yaw);
      c.car.body->setIsKinematic(true);
      c.ai->maxSteerAngle = k.maxSteer;
      w.step();
      EXPECT_NEAR(c.ai->targetSteerAngle(), k.expected, 1e-4f);
    }
}

TEST(SimpleAICarController, SteeringRepeatsOncePerColliderAndItsFractionIsClamped) {
  struct Case {
    int colliders;
    float turningSpeed;
    float expected;
  } cases[] = {{4, 5, steeredAfter(4, 45, 0.1f)},
               {2, 5, steeredAfter(2, 45, 0.1f)},
               {3, 5, steeredAfter(3, 45, 0.1f)},
               {4, 100, 45}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.colliders << " colliders, turningSpeed " << k.turningSpeed);
    World w;
    AIPath& p = trafficfix::path(w, {{10, 0, 0}});
    AICar c = trafficfix::aiCar(w, p, {0, 0, 0});
    c.car.body->setIsKinematic(true);
    c.ai->collidersOfWheels.resize(static_cast<size_t>(k.colliders));
    c.ai->turningSpeed = k.turningSpeed;
    w.step();
    EXPECT_FLOAT_EQ(c.car.wheels[0]->steerAngle(), k.expected);
    EXPECT_FLOAT_EQ(c.car.wheels[1]->steerAngle(), k.expected);
  }
}

TEST_F(Held, BrakesFollowIsBrakingWhichStartClears) {
  make({{0, 0, 20}});
  c.ai->isBraking = true;  // as a scene might leave it
  w.step();
  EXPECT_FALSE(c.ai->isBraking);
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->brakeTorque(), 0.0f);
  c.ai->isBraking = true;
  w.step();
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->brakeTorque(), 2000.0f);
}

TEST(SimpleAICarController, BrakingAtFullPowerSlowsTheCarToAStop) {
  World w;
  carrig::ground(w);
  AIPath& p = trafficfix::path(w, {{0, 0, 400}});
  AICar c = trafficfix::aiCar(w, p, {0, 0.8f, 0});
  for (int i = 0; i < 150; ++i) w.step();
  const float rolling = c.car.body->velocity().z;
  ASSERT_GT(rolling, 5.0f);
  c.ai->isBraking = true;
  for (int i = 0; i < 25; ++i) w.step();
  for (WheelCollider* wc : c.car.wheels) ASSERT_EQ(wc->motorTorque(), c.ai->aiCarPower) << "still driven";
  EXPECT_LT(c.car.body->velocity().z, rolling - 2.0f) << "slowing down";
  for (int i = 0; i < 100; ++i) w.step();
  EXPECT_LT(c.car.body->velocity().magnitude(), 0.05f) << "stopped and held";
}

TEST_F(Held, VisibleWheelsTakeTheSimulatedPoses) {
  make({{10, 0, 10}});
  w.step();
  // The copy is the step's second move, so it shows the poses the last physics step left.
  Vector3 pos[4];
  Quaternion rot[4];
  for (size_t i = 0; i < 4; ++i) c.car.wheels[i]->getWorldPose(pos[i], rot[i]);
  w.step();
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.car.meshes[i]->transform().position(), pos[i]);
    EXPECT_LT(Quaternion::angle(c.car.meshes[i]->transform().rotation(), rot[i]), 0.01f);
  }
  // The front wheels show their steering.
  EXPECT_GT(Vector3::signedAngle(Vector3::forward(), c.car.meshes[0]->transform().forward(), Vector3::up()),
            1.0f);
}

TEST(SimpleAICarController, DriveIsCutOnEveryWheelFromMaxSpeedOnAndFullWhileWheel0RollsBack) {
  World w;
  carrig::ground(w);
  AIPath& p = trafficfix::path(w, {{0, 0, 500}});
  AICar c = trafficfix::aiCar(w, p, {0, 0.7f, 0});
  c.ai->maxSpeed = 1000;
  for (int i = 0; i < 100; ++i) w.step();
  const WheelCollider& first = *c.car.wheels[0];
  ASSERT_GT(first.rpm(), 10.0f);
  // The limit equal to the speed the next step will read: not below it, so no drive at all.
  const float speed = 2 * Mathf::PI * first.radius() * first.rpm() * 60 / 1000;
  c.ai->maxSpeed = speed;
  w.step();
  EXPECT_EQ(c.ai->currentSpeed, speed);
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->motorTorque(), 0.0f);
  // Rolling backwards: a negative speed, under any positive limit, drives every wheel.
  c.ai->maxSpeed = 5;
  c.car.body->setVelocity(c.car.root->transform().forward() * -3.0f);
  w.step();
  w.step();
  EXPECT_LT(first.rpm(), 0.0f);
  EXPECT_LT(c.ai->currentSpeed, 0.0f);
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->motorTorque(), 300.0f);
}

TEST_F(Held, Wheel0SpinningInTheAirCutsTheDriveOfEveryWheel) {
  make({{0, 0, 50}});
  teleport({0, 20, 0});
  c.ai->aiCarPower = 40;
  c.ai->maxSpeed = 10;
  w.step();
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->motorTorque(), 40.0f);
  for (int i = 0; i < 200 && c.ai->currentSpeed < 10; ++i) w.step();
  ASSERT_GE(c.ai->currentSpeed, 10.0f);
  w.step();
  for (WheelCollider* wc : c.car.wheels) EXPECT_EQ(wc->motorTorque(), 0.0f);
}

TEST_F(Held, TyreSmokePlaysForOneAndAHalfSecondsAndIsRemovedTwoSecondsLater) {
  make({{0, 0, 50}});
  std::vector<ParticleSystem*> smokes;
  for (const char* name : {"SmokeL", "SmokeR"}) {
    GameObject& o = w.createObject(name, &c.car.root->transform());
    ParticleSystem& ps = o.addComponent<ParticleSystem>();
    ps.playOnAwake = false;
    smokes.push_back(&ps);
  }
  c.ai->tyreSmokes = smokes;
  GameObject& smokeObject = smokes[0]->gameObject();
  w.step();
  for (ParticleSystem* ps : smokes) EXPECT_TRUE(ps->isEmitting());
  for (int i = 0; i < 70; ++i) w.step();  // 1.42 s
  for (ParticleSystem* ps : smokes) EXPECT_TRUE(ps->isEmitting());
  for (int i = 0; i < 10; ++i) w.step();  // 1.62 s
  for (ParticleSystem* ps : smokes) EXPECT_FALSE(ps->isEmitting());
  EXPECT_NE(smokeObject.getComponent<ParticleSystem>(), nullptr);
  // Stopped but not yet removed: a routine started now still plays them, for its own 1.5 s.
  c.ai->TyreSmokeParticles();
  for (ParticleSystem* ps : smokes) EXPECT_TRUE(ps->isEmitting());
  for (int i = 0; i < 90; ++i) w.step();  // 3.42 s
  for (ParticleSystem* ps : smokes) EXPECT_FALSE(ps->isEmitting());
  EXPECT_NE(smokeObject.getComponent<ParticleSystem>(), nullptr);
  for (int i = 0; i < 10; ++i) w.step();  // 3.62 s
  EXPECT_EQ(smokeObject.getComponent<ParticleSystem>(), nullptr);
  EXPECT_FALSE(smokeObject.destroyed());
  // A later routine finds no smoke left, and nothing breaks.
  c.ai->TyreSmokeParticles();
  for (int i = 0; i < 100; ++i) w.step();
  for (ParticleSystem* ps : c.ai->tyreSmokes) EXPECT_EQ(ps, nullptr);
}

TEST(SimpleAICarController, MissingSceneReferencesAreConfigurationErrors) {
  World w;
  AIPath& p = trafficfix::path(w, {{0, 0, 50}});
  AICar c = trafficfix::aiCar(w, p, {0, 0, 0});
  c.car.body->setIsKinematic(true);
  c.ai->path = nullptr;
  LogCapture log(w.log());
  w.step();
  EXPECT_TRUE(log.contains("SimpleAICarController.Start: missing reference: path"));
  // No waypoints were taken, so each step reports the empty list and nothing else happens.
  EXPECT_TRUE(log.contains("index 0 out of range for nodes of size 0"));
  c.ai->collidersOfWheels[2] = nullptr;
  log.clear();
  w.step();
  EXPECT_TRUE(log.contains("missing reference: collidersOfWheels entry"));
}

TEST(SimpleAICarController, DrivesItsLoopForAMinuteWithoutLeavingIt) {
  World w;
  carrig::ground(w);
  // A 16-waypoint circle of 30 m radius, driven clockwise seen from above.
  std::vector<Vector3> points;
  for (int i = 0; i < 16; ++i) {
    const float a = 2 * Mathf::PI * static_cast<float>(i) / 16;
    points.push_back({30 * std::sin(a), 0, 30 * std::cos(a) - 30});
  }
  AIPath& p = trafficfix::path(w, {});
  for (size_t i = 0; i < points.size(); ++i)
    w.createObject("Node" + std::to_string(i), &p.transform()).transform().setPosition(points[i]);
  AICar c = trafficfix::aiCar(w, p, {-4, 0.7f, 0}, 90);  // just before waypoint 0, heading along the loop
  c.ai->waypointDist = 4;
  c.ai->maxSpeed = 30;
  int last = 0, reached = 0;
  float worst = 0;
  for (int i = 0; i < 3000; ++i) {  // 60 s
    w.step();
    if (c.ai->currentNode() != last) {
      ASSERT_EQ(c.ai->currentNode(), (last + 1) % 16) << "waypoints are taken in order";
      last = c.ai->currentNode();
      ++reached;
    }
    const Vector3 at = c.car.root->transform().position();
    worst = std::max(worst, std::fabs(Vector3::distance({at.x, 0, at.z}, {0, 0, -30}) - 30));
    ASSERT_GT(c.car.root->transform().up().y, 0.9f) << "stays on its wheels";
  }
  EXPECT_LT(worst, 3.0f);  // never far from the loop
  EXPECT_GE(reached, 32);  // two laps and more
  EXPECT_LE(c.ai->currentSpeed, 31.0f);
}

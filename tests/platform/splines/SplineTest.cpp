/*
 * Steps a world to check Bezier curves and the walker that carries an object along them. A spline
 * gets its points first, then a walker is given the spline and a speed, and each world step moves
 * its object on until the end is reached. Distances are worked out from steps of 0.02 s.
 */
#include <gtest/gtest.h>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/splines/BezierSpline.h"
#include "platform/splines/SplineWalker.h"

namespace {

using Engine::Vector3;

// Inner control points at one and two thirds make the cubic run evenly along the line, so expected
// positions are plain fractions of its length.
Engine::BezierSpline& straight(Engine::World& w, const char* name, const Vector3& from, const Vector3& to) {
  auto& s = w.createObject(name).addComponent<Engine::BezierSpline>();
  s.setPoints({from, Vector3::lerp(from, to, 1.0f / 3), Vector3::lerp(from, to, 2.0f / 3), to});
  return s;
}

TEST(BezierSpline, EndsArcLengthAndPointCountChecks) {
  Engine::World w;
  auto& s = w.createObject("S").addComponent<Engine::BezierSpline>();
  // Neighbouring segments share an end point, so n segments take 3n + 1 points: 7 here give 2. The
  // 3 and 5 points tried below fit no whole number of segments.
  s.setPoints({{0, 0, 0}, {0, 5, 5}, {0, 5, 15}, {0, 0, 20}, {0, 0, 25}, {0, 0, 30}, {0, 0, 40}});
  EXPECT_EQ(s.segmentCount(), 2);
  EXPECT_NEAR(Vector3::distance(s.positionAt(0), {0, 0, 0}), 0, 1e-5);
  EXPECT_NEAR(Vector3::distance(s.positionAt(1), {0, 0, 40}), 0, 1e-4);
  EXPECT_NEAR(Vector3::distance(s.positionAt(-3), s.positionAt(0)), 0, 1e-6) << "clamped";
  // Even spacing by arc length: half the length lies on each side of t = 0.5.
  const auto& straightOne = straight(w, "L", {0, 0, 0}, {0, 0, 10});
  EXPECT_NEAR(straightOne.positionAt(0.25f).z, 2.5f, 0.05f);
  EXPECT_NEAR(straightOne.length(), 10, 0.01f);
  EXPECT_THROW(s.setPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), Engine::ConfigError);
  EXPECT_THROW(s.setPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}), Engine::ConfigError);
}

TEST(SplineWalker, WalksAtItsSpeedStopsAtTheEndOnceAndSwitchesSplines) {
  Engine::World w;
  auto& a = straight(w, "A", {0, 0, 0}, {0, 0, 10});
  auto& b = straight(w, "B", {5, 0, 0}, {5, 0, 4});
  Engine::GameObject& rider = w.createObject("Rider");
  auto& walker = rider.addComponent<Engine::SplineWalker>();
  walker.speed = 5;
  walker.setSpline(&a);
  int ends = 0;
  walker.addEndListener([&] { ++ends; });
  for (int i = 0; i < 50; ++i) w.step();  // 1 s
  // 1 s at 5 m/s covers 5 m of the 10 m line, hence 0.5.
  EXPECT_NEAR(walker.normalizedT(), 0.5f, 0.01f);
  EXPECT_NEAR(rider.transform().position().z, 5, 0.1f);
  // The end is due after 50 of these steps; the other 50 show that the listener is not called
  // again.
  for (int i = 0; i < 100; ++i) w.step();
  EXPECT_FLOAT_EQ(walker.normalizedT(), 1);
  EXPECT_EQ(ends, 1);
  walker.setSpline(&b);
  walker.setNormalizedT(0);
  w.step();
  EXPECT_NEAR(rider.transform().position().x, 5, 1e-4);
  // One step covers 5 * 0.02 = 0.1 m, so the walk has restarted at the beginning of the new
  // spline.
  EXPECT_LT(rider.transform().position().z, 0.2f);
  walker.setEnabled(false);
  const float t = walker.normalizedT();
  for (int i = 0; i < 10; ++i) w.step();
  EXPECT_EQ(walker.normalizedT(), t) << "a disabled walker holds still";
}

TEST(SplineWalker, CarriesABodyAndLeavesItWithTheSplineVelocity) {
  Engine::World w;
  auto& a = straight(w, "A", {0, 2, 0}, {0, 2, 4});
  Engine::GameObject& rider = w.createObject("Rider");
  rider.addComponent<Engine::Rigidbody>();
  rider.addComponent<Engine::SphereCollider>();
  auto& walker = rider.addComponent<Engine::SplineWalker>();
  walker.speed = 8;
  walker.setSpline(&a);
  // 4 m at 8 m/s takes about 25 steps; the cap of 40 keeps a walker that never finishes from
  // hanging the test.
  for (int i = 0; i < 40 && !walker.finished(); ++i) w.step();
  ASSERT_TRUE(walker.finished());
  EXPECT_NEAR(rider.getComponent<Engine::Rigidbody>()->velocity().z, 8, 0.5f);
}

}  // namespace

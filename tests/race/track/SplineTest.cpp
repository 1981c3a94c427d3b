#include "race/track/Spline.h"

#include <gtest/gtest.h>

#include "platform/core/ConfigError.h"
#include "race/track/TrackFixtures.h"

namespace Ostrel {

// Reaches the private steps of the closest-sample search.
struct SplineTestAccess {
  static bool IsClosestIndex(const Spline& s, const Engine::Vector3& p, int k) {
    return s.IsClosestIndex(p, k);
  }
  static int BinSearch(const Spline& s, const Engine::Vector3& p, int a, int b) {
    return s.BinSearch(p, a, b);
  }
};

namespace {

using Engine::Vector3;
using testing::near;

Spline make(const std::vector<Vector3>& points, int resolution = 1) {
  Spline s(resolution);
  for (const auto& p : points) s.AddControlPoint(p);
  s.GenerateSplinePoints();
  return s;
}

// Control points on a circle of radius 100 about the origin.
Spline circle(int n) {
  std::vector<Vector3> pts;
  for (int i = 0; i < n; ++i) {
    const float t = 2.0f * Engine::Mathf::PI * static_cast<float>(i) / static_cast<float>(n);
    pts.push_back({100 * std::sin(t), 0, 100 * std::cos(t)});
  }
  return make(pts);
}

TEST(Spline, ResolutionOneSamplesAreTheControlPointsWithCentralTangents) {
  const std::vector<Vector3> pts = {{0, 0, 0}, {4, 0, 1}, {5, 2, 6}, {-1, 0, 7}, {-3, 1, 2}};
  const Spline s = make(pts);
  ASSERT_EQ(s.Count(), 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(s.GetPoint(k).Index(), k);
    EXPECT_EQ(s.GetPoint(k).Position(), pts[k]);
    const Vector3 expected = (pts[(k + 1) % 5] - pts[(k + 4) % 5]).normalized();
    EXPECT_TRUE(near(s.GetPoint(k).Tangent(), expected, 1e-6f)) << "sample " << k;
  }
}

TEST(Spline, OneControlPointGivesStillSamples) {
  const Spline s = make({{3, 4, 5}}, 4);
  ASSERT_EQ(s.Count(), 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(near(s.GetPoint(k).Position(), {3, 4, 5}, 1e-6f));
    EXPECT_EQ(s.GetPoint(k).Tangent(), Vector3::zero());
  }
}

TEST(Spline, ResolutionFourPutsEveryFourthSampleOnAControlPoint) {
  const std::vector<Vector3> pts = {{0, 0, 0}, {10, 0, 0}, {5, 0, 8}};
  const Spline s = make(pts, 4);
  ASSERT_EQ(s.Count(), 12);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(s.splinePoints()[k].Index(), k);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(s.GetPoint(4 * c).Position(), pts[c]);
  // Samples between control points lie off them, on a smooth curve.
  EXPECT_FALSE(near(s.GetPoint(2).Position(), pts[0], 0.5f));
}

TEST(Spline, EvaluateFollowsTheHermiteForm) {
  const Vector3 a{0, 0, 0}, b{10, 0, 0}, t1{0, 0, 10}, t2{0, 0, -10};
  const Spline::Point mid = Spline::Evaluate(a, b, t1, t2, 0.5f);
  // h(0.5): 0.5 a + 0.125 t1 + 0.5 b - 0.125 t2
  EXPECT_TRUE(near(mid.Position(), {5, 0, 2.5f}, 1e-5f));
  EXPECT_EQ(mid.Index(), 0);
  EXPECT_TRUE(near(Spline::Evaluate(a, b, t1, t2, 0).Tangent(), {0, 0, 1}, 1e-6f));
  // A segment that does not move has no direction.
  EXPECT_EQ(Spline::CalculateTangent(a, a, Vector3::zero(), Vector3::zero(), 0.3f), Vector3::zero());
}

TEST(Spline, IndicesWrapAroundTheLoop) {
  const Spline s = circle(12);
  struct Case {
    int index, expected;
  } cases[] = {{-1, 11}, {-12, 0}, {12, 0}, {17, 5}, {25, 1}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(s.GetPoint(c.index).Index(), c.expected) << c.index;
  EXPECT_THROW(s.GetPoint(-13), Engine::ConfigError);
}

TEST(Spline, EmptyOrNegativeResolutionIsAnErrorNotACrash) {
  Spline empty(1);
  empty.GenerateSplinePoints();
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_THROW(empty.GetPoint(0), Engine::ConfigError);
  EXPECT_THROW(empty.GetClosestPoint({0, 0, 0}, 0), Engine::ConfigError);
  Spline zero = make({{0, 0, 0}, {1, 0, 0}}, 0);
  EXPECT_EQ(zero.Count(), 0);
  Spline negative(-1);
  negative.AddControlPoint({0, 0, 0});
  EXPECT_THROW(negative.GenerateSplinePoints(), Engine::ConfigError);
}

TEST(Spline, ControlPointsAddedAfterGenerationWaitForTheNextGeneration) {
  Spline s = make({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
  s.AddControlPoint({0, 0, 1});
  EXPECT_EQ(s.Count(), 3);
  s.GenerateSplinePoints();
  EXPECT_EQ(s.Count(), 4);
}

TEST(Spline, ATieWithANeighbourIsNotClosest) {
  // Samples on a line one metre apart; the rest of the loop far away.
  std::vector<Vector3> pts;
  for (int i = 0; i < 10; ++i) pts.push_back({float(i), 0, 0});
  for (int i = 0; i < 10; ++i) pts.push_back({float(9 - i), 0, 100});
  const Spline s = make(pts);
  const Vector3 between4and5{4.5f, 0, 0.5f};
  EXPECT_FALSE(SplineTestAccess::IsClosestIndex(s, between4and5, 5));  // tie with 4 below
  EXPECT_FALSE(SplineTestAccess::IsClosestIndex(s, between4and5, 4));  // tie with 5 above
  EXPECT_TRUE(SplineTestAccess::IsClosestIndex(s, {4.4f, 0, 0.5f}, 4));
  // The last two-wide window returns its upper end on a tie.
  EXPECT_EQ(SplineTestAccess::BinSearch(s, between4and5, 4, 5), 5);
  EXPECT_EQ(SplineTestAccess::BinSearch(s, {4.4f, 0, 0.5f}, 4, 5), 4);
  // With the seed on the tie the search falls through to the bisection and still finds the pair.
  const int found = s.GetClosestPoint(between4and5, 5).Index();
  EXPECT_TRUE(found == 4 || found == 5) << found;
}

TEST(Spline, ClosestSampleStaysInsideTheWindow) {
  const Spline s = circle(100);
  // Nearest samples more than ten away, distance falling steadily: the window's end.
  EXPECT_EQ(s.GetClosestPoint(s.GetPoint(40).Position(), 20).Index(), 30);
  EXPECT_EQ(s.GetClosestPoint(s.GetPoint(2).Position(), 20).Index(), 10);
  // Within the window the exact sample, from either side.
  for (int target = 11; target <= 29; ++target)
    EXPECT_EQ(s.GetClosestPoint(s.GetPoint(target).Position() + Vector3(0, 0.3f, 0), 20).Index(), target)
        << target;
}

TEST(Spline, WindowWrapsAtTheSeam) {
  const Spline s = circle(100);
  EXPECT_EQ(s.GetClosestPoint(s.GetPoint(95).Position(), 0).Index(), 95);
  EXPECT_EQ(s.GetClosestPoint(s.GetPoint(3).Position(), 98).Index(), 3);
  EXPECT_EQ(s.GetClosestPoint(s.GetPoint(99).Position(), 99).Index(), 99);
}

}  // namespace
}  // namespace Ostrel

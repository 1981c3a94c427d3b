/*
 * Pins down the conventions of the math types: clamping, angle ranges, handedness, rotation order
 * and the results for degenerate input. Expected values are written out by hand or built from
 * simpler operations, and mostly compared within a tolerance. Exact comparison is kept for results
 * that must not drift, such as zero vectors, the identity rotation and the cross products of axes.
 */
#include <gtest/gtest.h>

#include "platform/core/Math.h"

using namespace Engine;

namespace {
// The tolerance applies to each component by itself, not to the distance between the vectors.
void expectNear(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Mathf, ScalarRules) {
  // Zero counts as positive, negative zero included, so the result is never 0 here.
  EXPECT_EQ(Mathf::sign(0.0f), 1.0f);
  EXPECT_EQ(Mathf::sign(-0.0f), 1.0f);
  EXPECT_EQ(Mathf::sign(-2.0f), -1.0f);
  // The factor is clamped to 0..1, so lerp does not extrapolate.
  EXPECT_EQ(Mathf::lerp(0, 10, 1.5f), 10.0f);
  EXPECT_EQ(Mathf::lerp(0, 10, -1.0f), 0.0f);
  EXPECT_EQ(Mathf::lerp(0, 10, 0.25f), 2.5f);
  struct Case {
    float a, b, want;
  };
  // The result lies above -180 and up to 180. From 350 to 10 the raw difference of -340 becomes
  // 20; a half turn is 180 in either direction, so 0 to -180 gives 180 as well.
  for (auto c : {Case{350, 10, 20}, Case{10, 350, -20}, Case{0, 180, 180}, Case{180, 0, 180},
                 Case{0, -180, 180}, Case{0, 540, 180}, Case{90, 90, 0}, Case{-170, 170, -20}}) {
    EXPECT_FLOAT_EQ(Mathf::deltaAngle(c.a, c.b), c.want) << c.a << " -> " << c.b;
  }
  // The start is moved along the shorter way and the sum is not wrapped: 350 + 0.5 * 20 = 360. A
  // factor of 2 is clamped to 1 and gives 370.
  EXPECT_FLOAT_EQ(Mathf::lerpAngle(350, 10, 0.5f), 360.0f);
  EXPECT_FLOAT_EQ(Mathf::lerpAngle(350, 10, 2.0f), 370.0f);
}

TEST(Mathf, ClosedLoopIndexWrap) {
  struct Case {
    int index, n, want;
  };
  // Negative indices count from the end, so -1 of 10 is 9, where the plain C++ remainder would be
  // -1.
  for (auto c : {Case{0, 10, 0}, Case{9, 10, 9}, Case{10, 10, 0}, Case{-1, 10, 9}, Case{-10, 10, 0},
                 Case{15, 10, 5}}) {
    EXPECT_EQ(Mathf::wrapIndex(c.index, c.n), c.want) << c.index;
  }
}

TEST(Vector3, NormaliseCrossAndAngles) {
  // A vector of length 0.00001 is too short to have a direction and becomes zero; the next line
  // shows that twice that length is enough.
  EXPECT_EQ(Vector3(0.00001f, 0, 0).normalized(), Vector3::zero());
  expectNear(Vector3(0.00002f, 0, 0).normalized(), Vector3::right());
  // Left-handed axes: forward x up = -right, up x forward = right.
  EXPECT_EQ(Vector3::cross(Vector3::forward(), Vector3::up()), Vector3::left());
  EXPECT_EQ(Vector3::cross(Vector3::up(), Vector3::forward()), Vector3::right());
  EXPECT_FLOAT_EQ(Vector3::angle(Vector3::forward(), Vector3::right()), 90.0f);
  // A zero vector has no direction; the angle is then 0 rather than not-a-number.
  EXPECT_EQ(Vector3::angle(Vector3::zero(), Vector3::right()), 0.0f);
  EXPECT_FLOAT_EQ(Vector3::signedAngle(Vector3::forward(), Vector3::right(), Vector3::up()), 90.0f);
  EXPECT_FLOAT_EQ(Vector3::signedAngle(Vector3::forward(), Vector3::left(), Vector3::up()), -90.0f);
  // A zero dot product (axis in the plane of a x b) counts as positive.
  EXPECT_FLOAT_EQ(Vector3::signedAngle(Vector3::forward(), Vector3::right(), Vector3::right()), 90.0f);
  expectNear(Vector3::lerp({0, 0, 0}, {2, 2, 2}, 3.0f), {2, 2, 2});
}

TEST(Quaternion, RotationConventions) {
  // A positive turn about up takes forward towards right; about right takes up towards forward.
  expectNear(Quaternion::angleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right());
  expectNear(Quaternion::angleAxis(90, Vector3::right()) * Vector3::up(), Vector3::forward());
  // Euler applies roll (z), then pitch (x), then yaw (y).
  Quaternion e = Quaternion::euler(30, 40, 50);
  // A product applies its right-hand factor first, so this turns by 50 about z, then 30 about x,
  // then 40 about y.
  Quaternion manual = Quaternion::angleAxis(40, Vector3::up()) * Quaternion::angleAxis(30, Vector3::right()) *
                      Quaternion::angleAxis(50, Vector3::forward());
  expectNear(e * Vector3(1, 2, 3), manual * Vector3(1, 2, 3));
}

TEST(Quaternion, EulerReadBackInZeroTo360) {
  struct Case {
    Vector3 in, want;
  };
  for (auto c :
       {Case{{10, 20, 30}, {10, 20, 30}}, Case{{-10, -20, -30}, {350, 340, 330}},
        Case{{0, 370, 0}, {0, 10, 0}}, Case{{0, 0, 0}, {0, 0, 0}}, Case{{45, 180, 0}, {45, 180, 0}}}) {
    Vector3 got = Quaternion::euler(c.in).eulerAngles();
    // The looser tolerance allows for the way through a quaternion and back.
    expectNear(got, c.want, 1e-3f);
    // The range excludes 360, so an angle just below zero must not round up to it.
    for (float v : {got.x, got.y, got.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
  }
}

TEST(Quaternion, LookRotationAndInterpolation) {
  Quaternion q = Quaternion::lookRotation(Vector3::right(), Vector3::up());
  expectNear(q * Vector3::forward(), Vector3::right());
  expectNear(q * Vector3::up(), Vector3::up());
  // Up is made perpendicular to forward.
  Quaternion tilted = Quaternion::lookRotation({0, 0, 1}, {0, 1, 1});
  // The up hint (0, 1, 1) loses its part along forward, (0, 0, 1), which leaves (0, 1, 0).
  expectNear(tilted * Vector3::up(), Vector3::up());
  // With no forward direction the result is the identity.
  EXPECT_EQ(Quaternion::lookRotation(Vector3::zero()), Quaternion::identity());

  // The half angles are 5 and 175 degrees, so the dot product of the two quaternions is negative.
  // Blending them as they stand would take the long way round.
  Quaternion a = Quaternion::angleAxis(10, Vector3::up()), b = Quaternion::angleAxis(350, Vector3::up());
  // Shorter arc: halfway between 10 and 350 degrees is 0, not 180.
  expectNear(Quaternion::slerp(a, b, 0.5f) * Vector3::forward(), Vector3::forward());
  expectNear(Quaternion::slerp(a, b, 2.0f) * Vector3::forward(), b * Vector3::forward());
  expectNear(Quaternion::lerp(a, b, -1.0f) * Vector3::forward(), a * Vector3::forward());
}

TEST(Matrix4x4, TRSInverseRoundTrip) {
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::euler(10, 20, 30), {2, 2, 2});
  Vector3 p{0.5f, -1, 4};
  // The looser tolerance covers rounding from two products and an inversion.
  expectNear(m.inverse().multiplyPoint(m.multiplyPoint(p)), p, 1e-4f);
  expectNear(m.multiplyPoint(Vector3::zero()), {1, 2, 3});
  // Directions ignore translation.
  expectNear(Matrix4x4::TRS({5, 5, 5}, Quaternion::identity(), Vector3::one()).multiplyVector({1, 0, 0}),
             {1, 0, 0});
  // Checks all 16 entries, including the bottom row, which the point test above does not look at.
  Matrix4x4 id = m * m.inverse();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

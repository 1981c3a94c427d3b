/*
 * Checks the slip-to-friction curves that a new wheel collider carries, and the curve class's
 * handling of keys that coincide. A curve is built from five numbers into four keys, and evaluate
 * interpolates between them by the magnitude of the slip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wheel/VexaWheelCollider.h"
#include "wheel/VexaWheelFrictionCurve.h"

using VexaWheel::VexaWheelCollider;
using VexaWheel::VexaWheelFrictionCurve;

namespace {
// The curves a wheel collider starts with, so the values below check what the wheels ride on.
VexaWheelFrictionCurve forwardCurve() { return VexaWheelCollider().forwardFrictionCurve(); }
// Returned by value, so the curve outlives the temporary collider it is read from.
VexaWheelFrictionCurve sidewaysCurve() { return VexaWheelCollider().sidewaysFrictionCurve(); }

struct CurveCase {
  const char* what;
  bool forward;
  float slip;
  float expected;
};
}  // namespace

// Flat tangents make the midpoint of a segment the plain average of its ends: slip 0.0625 lies
// halfway from 0.06 to 0.065 and gives (1.2 + 1.25) / 2 = 1.225.
TEST(FrictionCurve, ValuesOfTheDefaultCurves) {
  const CurveCase cases[] = {
      {"forward, halfway up the first segment", true, 0.03f, 0.6f},
      {"forward, at the extremum", true, 0.06f, 1.2f},
      {"forward, negative slip reads its magnitude", true, -0.06f, 1.2f},
      {"forward, halfway extremum to asymptote", true, 0.0625f, (1.2f + 1.25f) / 2},
      {"forward, halfway asymptote to tail", true, 0.5325f, (1.25f + 0.7f) / 2},
      {"forward, beyond 1 reads the tail", true, 5.0f, 0.7f},
      {"forward, at 0", true, 0.0f, 0.0f},
      {"sideways, halfway up the first segment", false, 0.015f, 0.5f},
      {"sideways, halfway asymptote to tail", false, 0.52f, 0.875f},
      {"sideways, beyond -1 reads the tail", false, -3.0f, 0.7f},
  };
  const VexaWheelFrictionCurve fwd = forwardCurve(), side = sidewaysCurve();
  for (const CurveCase& c : cases) {
    const VexaWheelFrictionCurve& curve = c.forward ? fwd : side;
    EXPECT_NEAR(curve.evaluate(c.slip), c.expected, 1e-5f) << c.what;
  }
  // The peak comes from the asymptote key, which is higher here than the extremum's 1.2.
  EXPECT_FLOAT_EQ(fwd.max(), 1.25f);
  EXPECT_FLOAT_EQ(side.max(), 1.05f);
}

// The five numbers fill the two middle keys and the tail value; the first key at (0, 0) and the
// last time of 1 are fixed.
TEST(FrictionCurve, FourFlatKeysFromTheFiveNumbers) {
  const VexaWheelFrictionCurve c = forwardCurve();
  const float times[] = {0, 0.06f, 0.065f, 1}, values[] = {0, 1.2f, 1.25f, 0.7f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(c.keys()[i].time, times[i]);
    EXPECT_FLOAT_EQ(c.keys()[i].value, values[i]);
    EXPECT_EQ(c.keys()[i].inTangent, 0);
    EXPECT_EQ(c.keys()[i].outTangent, 0);
  }
}

TEST(FrictionCurve, KeysAtTheSameSlipStayFinite) {
  // extSlip == asSlip, and asSlip at 1: two keys share a time.
  const VexaWheelFrictionCurve a(0.1f, 1.0f, 0.1f, 1.1f, 0.5f), b(0.2f, 1.0f, 1.0f, 1.1f, 0.5f);
  // The samples include the shared times 0.1 and 1, where a zero-length segment could divide by
  // zero.
  for (float s : {0.0f, 0.05f, 0.1f, 0.15f, 0.6f, 1.0f}) {
    EXPECT_TRUE(std::isfinite(a.evaluate(s))) << s;
    EXPECT_TRUE(std::isfinite(b.evaluate(s))) << s;
  }
}

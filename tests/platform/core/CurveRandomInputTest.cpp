#include <gtest/gtest.h>

#include "platform/core/AnimationCurve.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"

using namespace Engine;

TEST(AnimationCurve, HermiteWithZeroAndGivenTangents) {
  AnimationCurve c = AnimationCurve::flat({{0, 0}, {1, 10}});
  EXPECT_EQ(c.evaluate(-1), 0.0f);  // clamped before the first key
  EXPECT_EQ(c.evaluate(2), 10.0f);  // and after the last
  EXPECT_FLOAT_EQ(c.evaluate(0.5f), 5.0f);
  EXPECT_FLOAT_EQ(c.evaluate(0.25f), 10.0f * (3 * 0.0625f - 2 * 0.015625f));  // smoothstep
  AnimationCurve lin = AnimationCurve::linear(0, 0, 2, 4);
  EXPECT_FLOAT_EQ(lin.evaluate(0.5f), 1.0f);
  EXPECT_EQ(AnimationCurve().evaluate(3), 0.0f);
}

TEST(Random, RangesAndRepeatability) {
  Random a(42), b(42);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 20000; ++i) {
    int v = a.range(0, 3);
    EXPECT_EQ(v, b.range(0, 3));
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);  // b excluded
    float f = a.range(1.0f, 2.0f);
    EXPECT_EQ(f, b.range(1.0f, 2.0f));
    ASSERT_GE(f, 1.0f);
    ASSERT_LE(f, 2.0f);
    sawLow |= v == 0;
    sawHigh |= v == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(a.range(5, 5), 5);
}

TEST(Input, KeysAndSmoothedAxes) {
  Input in;
  in.setKey(Key::W, true);
  in.beginFrame(0.1f);
  EXPECT_TRUE(in.getKey(Key::W));
  EXPECT_TRUE(in.getKeyDown(Key::W));
  EXPECT_FLOAT_EQ(in.getAxis("Vertical"), 0.3f);
  EXPECT_EQ(in.getAxisRaw("Vertical"), 1.0f);
  in.beginFrame(0.5f);
  EXPECT_FALSE(in.getKeyDown(Key::W));  // only on the frame it went down
  EXPECT_EQ(in.getAxis("Vertical"), 1.0f);
  in.setKey(Key::W, false);
  in.setKey(Key::DownArrow, true);
  in.beginFrame(0.1f);
  EXPECT_FLOAT_EQ(in.getAxis("Vertical"), -0.3f);  // snaps through zero on reversal
  in.setAxis("Mouse X", 4.0f);
  in.beginFrame(0.1f);
  EXPECT_EQ(in.getAxis("Mouse X"), 4.0f);
  EXPECT_EQ(in.getAxis("Nope"), 0.0f);

  // A tap between two frames (down and up before the next frame) is seen for one frame.
  in.setKey(Key::Insert, true);
  in.setKey(Key::Insert, false);
  in.beginFrame(0.1f);
  EXPECT_TRUE(in.getKeyDown(Key::Insert));
  EXPECT_TRUE(in.getKey(Key::Insert));
  EXPECT_TRUE(in.getKeyUp(Key::Insert));
  in.beginFrame(0.1f);
  EXPECT_FALSE(in.getKeyDown(Key::Insert));
  EXPECT_FALSE(in.getKey(Key::Insert));
  EXPECT_FALSE(in.getKeyUp(Key::Insert));
}

TEST(Log, ShortestFloatText) {
  EXPECT_EQ(formatFloat(105.0f), "105");
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  EXPECT_EQ(formatFloat(-2.5f), "-2.5");
}

#include <gtest/gtest.h>

#include "platform/core/AnimationCurve.h"
#include "platform/core/Gamepad.h"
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

TEST(Input, EveryPressBetweenTwoFramesIsCountedOnce) {
  Input in;
  // Ten taps reported as key events between two frames: ten presses, and one frame that reads
  // the key as gone down, held and gone up.
  for (int i = 0; i < 10; ++i) {
    in.keyEvent(Key::F3, true);
    in.keyEvent(Key::F3, false);
  }
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::F3), 10);
  EXPECT_TRUE(in.getKeyDown(Key::F3));
  EXPECT_TRUE(in.getKey(Key::F3));
  EXPECT_TRUE(in.getKeyUp(Key::F3));
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::F3), 10);
  EXPECT_FALSE(in.getKeyDown(Key::F3) || in.getKey(Key::F3) || in.getKeyUp(Key::F3));

  // A held key let go and pressed again before the next frame went down (and up) once more.
  in.keyEvent(Key::R, true);
  in.beginFrame(0.02f);
  in.keyEvent(Key::R, false);
  in.keyEvent(Key::R, true);
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::R), 2);
  EXPECT_TRUE(in.getKeyDown(Key::R));
  EXPECT_TRUE(in.getKeyUp(Key::R));
  EXPECT_TRUE(in.getKey(Key::R));

  // A source of states (a script that lets all go and sets what is held, every frame): a key
  // held over frames is one press, and ten taps within a frame are one.
  for (int f = 0; f < 5; ++f) {
    in.releaseAll();
    in.setKey(Key::W, true);
    in.beginFrame(0.02f);
  }
  EXPECT_EQ(in.pressCount(Key::W), 1);
  for (int i = 0; i < 10; ++i) {
    in.setKey(Key::Q, true);
    in.setKey(Key::Q, false);
  }
  in.beginFrame(0.02f);
  EXPECT_EQ(in.pressCount(Key::Q), 1);
  EXPECT_TRUE(in.getKeyDown(Key::Q));
}

TEST(Log, ShortestFloatText) {
  EXPECT_EQ(formatFloat(105.0f), "105");
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  EXPECT_EQ(formatFloat(-2.5f), "-2.5");
}

TEST(Gamepad, SticksAndTriggersDriveTheAxesButtonsHoldTheirKeys) {
  const struct {
    float leftX, leftY, rightX, lt, rt;
    bool vertical, horizontal;
    float v, h, mouse;
  } cases[] = {
      {0, 0, 0, -1, -1, false, false, 0, 0, 0},            // at rest: the keys decide
      {0.1f, -0.1f, 0.1f, -1, -1, false, false, 0, 0, 0},  // inside the dead zone
      {0, -1, 0, -1, -1, true, false, 1, 0, 0},            // stick up is forward
      {1, 0.575f, 0, -1, -1, true, true, -0.5f, 1, 0},     // half back, full right
      {0, 0, 0, -1, 1, true, false, 1, 0, 0},              // right trigger: forward
      {0, 0, 0, 1, -1, true, false, -1, 0, 0},             // left trigger: back
      {0, -1, -1, -1, 1, true, false, 1, 0, -kPadMouseX},  // both forward: capped at 1
  };
  for (const auto& c : cases) {
    PadState pad;
    pad.axes = {c.leftX, c.leftY, c.rightX, 0, c.lt, c.rt};
    const PadAxes a = padAxes(pad);
    SCOPED_TRACE(::testing::Message() << c.leftX << " " << c.leftY << " " << c.lt << " " << c.rt);
    EXPECT_EQ(a.vertical, c.vertical);
    EXPECT_EQ(a.horizontal, c.horizontal);
    EXPECT_NEAR(a.verticalValue, c.v, 1e-5f);
    EXPECT_NEAR(a.horizontalValue, c.h, 1e-5f);
    EXPECT_NEAR(a.mouseX, c.mouse, 1e-5f);
  }
  PadState pad;
  const std::vector<PadBinding> map = {
      {PadButton::A, Key::Space}, {PadButton::A, Key::Enter}, {PadButton::Start, Key::Escape}};
  pad.buttons[static_cast<size_t>(PadButton::A)] = true;
  EXPECT_TRUE(padHolds(pad, map, Key::Space));
  EXPECT_TRUE(padHolds(pad, map, Key::Enter));  // one button may hold several keys
  EXPECT_FALSE(padHolds(pad, map, Key::Escape));
  EXPECT_FALSE(padHolds(pad, map, Key::R));
}

TEST(LogFolder, RepeatsAreCountedOnceShownAndEveryLineOfTheRunIsAccountedFor) {
  std::vector<std::string> shown;
  {
    LogFolder folder([&](LogLevel, std::string_view l) { shown.emplace_back(l); }, 5.0, 2);
    double t = 0;
    folder.write(LogLevel::Error, "A", t);
    for (int i = 0; i < 9; ++i) folder.write(LogLevel::Error, "A", t += 0.5);  // 4.5 s: not yet
    folder.write(LogLevel::Error, "A", t += 0.5);                              // 5 s: shown
    folder.write(LogLevel::Info, "B", t);
    folder.write(LogLevel::Error, "A", t);  // B and A alternate: both stay in the window
    folder.write(LogLevel::Info, "B", t);
    folder.write(LogLevel::Info, "C", t);  // pushes A out: its count comes first
    folder.write(LogLevel::Info, "A", t);  // another level: another line, pushing B out
    folder.write(LogLevel::Info, "C", t);
  }  // the end shows what is left
  const std::vector<std::string> want = {"A", LogFolder::repeated("A", 10), "B", LogFolder::repeated("A", 1),
                                         "C", LogFolder::repeated("B", 1),  "A", LogFolder::repeated("C", 1)};
  EXPECT_EQ(shown, want);
  EXPECT_EQ(LogFolder::repeated("x", 2), "(2 more times) x");
}

/*
 * Checks delayed calls and value tweens by stepping a world through set amounts of real time and
 * counting the callbacks. The cases cover the choice of clock, calls tied to an object's life,
 * exact end values, a callback that throws and one that schedules another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/World.h"
#include "platform/tween/Tweens.h"

namespace {

using Engine::TimeBase;
using Engine::Tweens;
using Engine::World;

// Steps whole frames of 0.02 s of real time.
void run(World& w, double seconds) {
  // Rounded, because a quotient such as 1.98 / 0.02 may come out just under 99 and truncation
  // would lose a step.
  for (long i = std::lround(seconds / 0.02); i > 0; --i) w.step();
}

TEST(DelayedCall, GameTimeFollowsTheScaleRealTimeDoesNot) {
  struct Case {
    float scale;
    TimeBase base;
    bool firedAfterTwoRealSeconds;
  };
  for (const Case c :
       {Case{1, TimeBase::Game, true}, Case{0, TimeBase::Game, false}, Case{0.5f, TimeBase::Game, false},
        Case{0, TimeBase::Real, true}, Case{0.5f, TimeBase::Real, true}}) {
    World w;
    w.time().setTimeScale(c.scale);
    int fired = 0;
    w.system<Tweens>().delayedCall(
        2.0f, [&] { ++fired; }, nullptr, c.base);
    // 99 steps, one short of the delay; the single step that follows reaches 2 s of real time. At
    // scale 0.5 only 1 s of game time has passed by then.
    run(w, 1.98);
    EXPECT_EQ(fired, 0) << "scale " << c.scale;
    run(w, 0.02);
    EXPECT_EQ(fired, c.firedAfterTwoRealSeconds ? 1 : 0) << "scale " << c.scale;
    run(w, 10);
    EXPECT_LE(fired, 1) << "fires once";
  }
}

TEST(DelayedCall, BoundCallsDieWithTheirObjectUnboundOnesSurviveSceneLoads) {
  World w;
  w.registerScene(1, "Level", [](World& world) { world.createObject("LevelThing"); });
  w.loadScene(1);
  w.step();
  Engine::GameObject& persistent = w.createObject("Persistent");
  w.dontDestroyOnLoad(persistent);
  int unbound = 0, bound = 0, onPersistent = 0, destroyed = 0;
  auto& t = w.system<Tweens>();
  t.delayedCall(1, [&] { ++unbound; });
  t.delayedCall(
      1, [&] { ++bound; }, w.find("LevelThing"));
  t.delayedCall(
      1, [&] { ++onPersistent; }, &persistent);
  Engine::GameObject& doomed = w.createObject("Doomed");
  t.delayedCall(
      1, [&] { ++destroyed; }, &doomed);
  w.destroy(doomed);
  // The reload creates another "LevelThing", but the call was bound to the earlier object and does
  // not pass to its namesake.
  w.loadScene(1);
  run(w, 1.5);
  EXPECT_EQ(unbound, 1);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(onPersistent, 1);
  EXPECT_EQ(destroyed, 0);
  // Dropped calls must leave the list as well, not just stay silent.
  EXPECT_EQ(t.activeCount(), 0);
}

TEST(ValueTween, LinearUpdatesEndExactlyOnTheTargetThenComplete) {
  World w;
  std::vector<float> values;
  int completed = 0;
  w.system<Tweens>().tweenValue(
      10, 0, 1, [&](float v) { values.push_back(v); }, [&] { ++completed; });
  run(w, 0.5);
  ASSERT_FALSE(values.empty());
  // Halfway from 10 to 0 is 5; one step changes the value by 0.2, so the tolerance allows one
  // frame either way.
  EXPECT_NEAR(values.back(), 5, 0.21f);
  EXPECT_EQ(completed, 0);
  run(w, 0.5);
  EXPECT_FLOAT_EQ(values.back(), 0);
  EXPECT_EQ(completed, 1);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i], values[i - 1]);
  const size_t n = values.size();
  run(w, 1);
  EXPECT_EQ(values.size(), n) << "no updates after completion";
}

TEST(DelayedCall, AFailingCallIsLoggedAndTheOthersStillRun) {
  World w;
  Engine::LogCapture log(w.log());
  int after = 0;
  w.system<Tweens>().delayedCall(0.1f, [] { throw std::runtime_error("gone"); });
  w.system<Tweens>().delayedCall(0.1f, [&] { ++after; });
  run(w, 0.2);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(log.contains("configuration error in delayed call: gone"));
}

TEST(DelayedCall, ACallMayScheduleAnotherThatStartsFromNow) {
  World w;
  auto& t = w.system<Tweens>();
  double secondAt = -1;
  t.delayedCall(1, [&] { t.delayedCall(1, [&] { secondAt = w.time().time(); }); });
  run(w, 3);
  // The inner delay counts from when the outer call ran, 1 + 1 = 2 s, give or take a frame; -1
  // would mean it never ran.
  EXPECT_NEAR(secondAt, 2.0, 0.021);
}

}  // namespace

/*
 * Checks an Animator with a looping state and a one-shot state that calls an operation at its end
 * and then returns. A Listener on the same object records the operations, and the tests set
 * triggers and step the world to move time on.
 */
#include <gtest/gtest.h>

#include "platform/animation/Animator.h"
#include "platform/core/World.h"

namespace {

struct Listener : Engine::Component, Engine::AnimationEventReceiver {
  std::vector<std::string> calls;
  bool onAnimationEvent(std::string_view op) override {
    calls.emplace_back(op);
    return true;
  }
};

struct Rig {
  Engine::World w;
  // The references below are initialised in declaration order, so the world must stay first and
  // the object before its components.
  Engine::GameObject& o = w.createObject("Bike");
  Engine::Animator& a = o.addComponent<Engine::Animator>();
  Listener& l = o.addComponent<Listener>();
  Rig() {
    a.addState({"Ride", 1, true, "", ""});
    a.addState({"Jump", 0.5f, false, "Landed", "Ride"});
    a.addTransition("Jump", "Jump");
  }
  void seconds(float s) {
    // Adding 0.5 rounds to the nearest step count: 0.5 s gives 25 steps, even if the float
    // quotient falls just short.
    for (int i = 0; i < static_cast<int>(s / 0.02f + 0.5f); ++i) w.step();
  }
};

TEST(Animator, ATriggerSwitchesStateOnceAndTheClipEndCallsItsOperation) {
  Rig r;
  r.w.step();
  EXPECT_EQ(r.a.currentState(), "Ride");
  r.a.setTrigger("Jump");
  r.w.step();
  EXPECT_EQ(r.a.currentState(), "Jump");
  EXPECT_FALSE(r.a.isTriggerSet("Jump")) << "used up by the transition";
  r.seconds(0.5f);
  EXPECT_EQ(r.l.calls, std::vector<std::string>{"Landed"});
  EXPECT_EQ(r.a.currentState(), "Ride");
  r.seconds(2);
  EXPECT_EQ(r.l.calls.size(), 1u) << "the looping state has no event";
}

TEST(Animator, DisabledHoldsItsTriggersAndTimeResetClearsThem) {
  Rig r;
  r.w.step();
  r.a.setEnabled(false);
  r.a.setTrigger("Jump");
  r.seconds(1);
  EXPECT_EQ(r.a.currentState(), "Ride");
  EXPECT_TRUE(r.a.isTriggerSet("Jump"));
  r.a.resetTrigger("Jump");
  r.a.setEnabled(true);
  r.seconds(0.2f);
  EXPECT_EQ(r.a.currentState(), "Ride");
  EXPECT_TRUE(r.l.calls.empty());
}

}  // namespace

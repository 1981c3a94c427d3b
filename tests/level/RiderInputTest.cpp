// The input readers writing the control hub from keys and axes, and the bicycles reading it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/GameLayers.h"
#include "level/controlHub.h"
#include "level/keyboardControls.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "support/Ground.h"

namespace {

using Engine::Key;

// Each reader gets a hub of its own, so a value in the wrong hub shows which reader wrote it. The
// step in the constructor gives the readers a first run with no input before a test sets keys or
// axes.
struct Readers {
  Engine::World w;
  controlHub& playerHub = w.createObject("PlayerHub").addComponent<controlHub>();
  controlHub& companionHub = w.createObject("CompanionHub").addComponent<controlHub>();
  keyboardControls& player = w.createObject("Player").addComponent<keyboardControls>();
  keyboardControlsCompanion& companion =
      w.createObject("Companion").addComponent<keyboardControlsCompanion>();
  explicit Readers(bool forBuild = false, float sensitivity = 3) {
    player.outsideControls = &playerHub;
    companion.outsideControls = &companionHub;
    companion.isforBuild = forBuild;
    companion.sensitivity = sensitivity;
    w.step();
  }
};

// Normally a forward axis is divided by 1.112, so 1 gives about 0.899 and 0.5 about 0.450, while a
// backward axis passes unchanged. With forBuild the axis is ignored and the value is 0.8. Digit 2
// overrides both with a full 1.
TEST(CompanionReader, ForwardIsScaledUnderTheStrongModeBackwardPassesDigitTwoIsFull) {
  struct Case {
    bool forBuild;
    float axis;
    bool digit2;
    float vertical;
  };
  for (const Case c : {Case{false, 1, false, 1 / 1.112f}, Case{false, -1, false, -1},
                       Case{false, 0.5f, false, 0.5f / 1.112f}, Case{false, -1, true, 1},
                       Case{true, 0, true, 1}, Case{true, -1, false, 0.8f}, Case{true, 1, false, 0.8f}}) {
    Readers r(c.forBuild);
    r.w.input().setAxis("Vertical", c.axis);
    r.w.input().setKey(Key::Alpha2, c.digit2);
    r.w.step();
    EXPECT_NEAR(r.companionHub.Vertical, c.vertical, 1e-6f) << c.forBuild << " " << c.axis << " " << c.digit2;
    // Keeps the scale honest: full forward on the axis must stay below 0.9, a level that digit 2
    // exceeds.
    EXPECT_LT(1 / 1.112f, 0.9f);
  }
}

// The two modes read different axes. The normal one ignores the pointer even when it moves by 5.
// The build mode multiplies pointer motion by the step length and the sensitivity, so 2 gives 2 *
// 0.02 * 3 = 0.12.
TEST(CompanionReader, SteeringFromTheAxisOrFromPointerMotionScaledByStepAndSensitivity) {
  Readers normal(false);
  normal.w.input().setAxis("Horizontal", -0.7f);
  normal.w.input().setAxis("Mouse X", 5);
  normal.w.step();
  EXPECT_FLOAT_EQ(normal.companionHub.Horizontal, -0.7f);
  Readers build(true, 3);
  build.w.step();
  EXPECT_FLOAT_EQ(build.companionHub.Horizontal, 0) << "no pointer motion";
  EXPECT_FLOAT_EQ(build.companionHub.Vertical, 0.8f);
  build.w.input().setAxis("Mouse X", 2);
  build.w.step();
  EXPECT_FLOAT_EQ(build.companionHub.Horizontal, 2 * 0.02f * 3);
  EXPECT_FLOAT_EQ(build.playerHub.Vertical, 0) << "the player reader leaves pedalling alone";
}

// The tenth run reaches 1 and the eleventh shows the cap. The values are sums of 0.1 and so
// compared with a tolerance, but the cap itself is checked strictly.
TEST(KeyTable, FRampsByATenthPerRunAndStaysAtOne) {
  Readers r;
  r.w.input().setKey(Key::F, true);
  for (int run = 1; run <= 11; ++run) {
    r.w.step();
    const float want = run >= 10 ? 1.0f : 0.1f * static_cast<float>(run);
    EXPECT_NEAR(r.playerHub.VerticalMassShift, want, 1e-5f) << "run " << run;
    EXPECT_NEAR(r.companionHub.VerticalMassShift, want, 1e-5f) << "run " << run;
    EXPECT_LE(r.playerHub.VerticalMassShift, 1.0f);
  }
  // F is applied before V within a run. From 1 that gives 1, then 0.9; from 0.9 it gives 1, then
  // 0.9 again. In the opposite order the value would come out at 1.
  r.w.input().setKey(Key::V, true);
  r.w.step();
  EXPECT_NEAR(r.playerHub.VerticalMassShift, 0.9f, 1e-5f) << "F then V: +0.1 capped at 1, then -0.1";
  r.w.step();
  EXPECT_NEAR(r.playerHub.VerticalMassShift, 0.9f, 1e-5f) << "both held: no drift";
  r.w.input().setKey(Key::F, false);
  r.w.input().setKey(Key::V, false);
  r.w.step();
  EXPECT_EQ(r.playerHub.VerticalMassShift, 0);
}

// Q lowers the shift by 0.1 per run and stops at -1, which 15 runs more than cover. Changing from
// Q to E without a run in between continues from -1 to -0.9; a run with neither key held returns
// it to exactly 0.
TEST(KeyTable, SideShiftBothWaysAndSnapsToZero) {
  Readers r;
  r.w.input().setKey(Key::Q, true);
  for (int i = 0; i < 15; ++i) r.w.step();
  EXPECT_FLOAT_EQ(r.playerHub.HorizontalMassShift, -1);
  r.w.input().setKey(Key::Q, false);
  r.w.input().setKey(Key::E, true);
  r.w.step();
  EXPECT_NEAR(r.playerHub.HorizontalMassShift, -0.9f, 1e-5f);
  r.w.input().setKey(Key::E, false);
  r.w.step();
  EXPECT_EQ(r.playerHub.HorizontalMassShift, 0);
}

// Reverse is a request for one toggle, so it is true just in the run that sees the press. The
// brake and the two restart flags mirror their keys for as long as these are held.
TEST(KeyTable, HeldFlagsFollowTheirKeysReverseOnlyOnThePressAndOthersWritesLastOneRun) {
  Readers r;
  r.w.input().setKey(Key::C, true);
  r.w.input().setKey(Key::X, true);
  r.w.input().setKey(Key::R, true);
  r.w.input().setKey(Key::RightShift, true);
  r.w.step();
  EXPECT_TRUE(r.playerHub.reverse);
  EXPECT_TRUE(r.companionHub.reverse);
  EXPECT_TRUE(r.playerHub.rearBrakeOn && r.playerHub.restartBike && r.playerHub.fullRestartBike);
  for (int i = 0; i < 3; ++i) {
    r.w.step();
    EXPECT_FALSE(r.playerHub.reverse) << "held, not pressed";
    EXPECT_FALSE(r.companionHub.reverse);
  }
  r.w.input().releaseAll();
  r.w.step();
  EXPECT_FALSE(r.playerHub.rearBrakeOn || r.playerHub.restartBike || r.playerHub.fullRestartBike);
  r.companionHub.rearBrakeOn = true;  // as the finish zone does
  r.w.step();
  EXPECT_FALSE(r.companionHub.rearBrakeOn) << "the reader overwrites it at its next run";
}

TEST(PlayerAxisInput, PedalsAndSteersThePlayerFromTheAxes) {
  Engine::World w;
  auto& hub = w.createObject("Hub").addComponent<controlHub>();
  w.createObject("Axes").addComponent<PlayerAxisInput>().outsideControls = &hub;
  w.input().setAxis("Vertical", 1);
  w.input().setAxis("Horizontal", -0.25f);
  w.step();
  EXPECT_FLOAT_EQ(hub.Vertical, 1);
  EXPECT_FLOAT_EQ(hub.Horizontal, -0.25f);
  // The controller reads the hub through pedal() and clearReverse(), not through the fields.
  // Clearing lets the consumer take back a request once it has acted on it.
  EXPECT_FLOAT_EQ(hub.pedal(), 1) << "the controller's view of the record";
  hub.reverse = true;
  hub.clearReverse();
  EXPECT_FALSE(hub.reverse);
}

// Both bicycles at rest on the ground, each driven by its reader through its own record.
struct Riders : Readers {
  // The base class is complete before these members are initialised, so bike() can already use the
  // world and both hubs. The bicycles stand 4 m apart, well clear of each other.
  Engine::BicycleController& playerBike =
      bike("PlayerBicycle", Ostrel::GameLayer::Player, {-2, 0.4f, 0}, playerHub);
  Engine::BicycleController& companionBike =
      bike("CompanionBicycle", Ostrel::GameLayer::Companion, {2, 0.4f, 0}, companionHub);
  Riders() {
    Ostrel::Testing::groundBox(w, 0, {50, 1, 50}, {}, Ostrel::GameLayer::Road);
    // Thirty steps are 0.6 s. The rest heights are measured after this, so a bicycle still sinking
    // would falsify them.
    for (int i = 0; i < 30; ++i) w.step();  // settle
  }
  Engine::BicycleController& bike(const char* name, int layer, Engine::Vector3 at, controlHub& hub) {
    Engine::GameObject& o = w.createObject(name);
    o.setLayer(layer);
    o.transform().setPosition(at);
    o.addComponent<Engine::Rigidbody>().setMass(80);
    o.addComponent<Engine::SphereCollider>().setRadius(0.4f);
    auto& c = o.addComponent<Engine::BicycleController>();
    c.input = &hub;
    c.groundMask = Ostrel::GameLayer::BicycleGroundMask;
    return c;
  }
  static float height(const Engine::BicycleController& b) { return b.transform().position().y; }
};

// If the restart followed the held flag, 25 steps would lift a bicycle far more than 0.3 m. The
// second press shows that releasing the key arms it again.
TEST(BicycleRestart, HoldingRRestartsBothBicyclesOncePerPress) {
  for (const int held : {1, 5, 25}) {
    SCOPED_TRACE(testing::Message() << "R held " << held << " steps");
    Riders r;
    const float restP = Riders::height(r.playerBike), restC = Riders::height(r.companionBike);
    float topP = restP, topC = restC;
    auto watch = [&](int steps) {
      for (int i = 0; i < steps; ++i) {
        r.w.step();
        topP = std::max(topP, Riders::height(r.playerBike));
        topC = std::max(topC, Riders::height(r.companionBike));
      }
    };
    for (int press = 0; press < 2; ++press) {
      r.w.input().setKey(Key::R, true);
      watch(held);
      r.w.input().setKey(Key::R, false);
      // 1.2 s is ample for a drop of 0.3 m, which takes about a quarter of a second under normal
      // gravity.
      watch(60);
      // One restart lifts 0.3 m, then the bicycle drops back.
      EXPECT_NEAR(topP - restP, 0.3f, 0.02f) << "press " << press + 1;
      EXPECT_NEAR(topC - restC, 0.3f, 0.02f) << "press " << press + 1;
      EXPECT_NEAR(Riders::height(r.playerBike), restP, 0.02f);
      topP = restP;
      topC = restC;
    }
  }
}

// The frame times give frames without a physics step (1/144 and 1/60 s), with one (0.02 s) and
// with two (0.04 s). The key is down for one frame and up for six, so presses stay separate.
TEST(BicycleReverse, EachPressOfCTogglesOnceAtAnyFrameRate) {
  for (const float frameTime : {1.0f / 144, 1.0f / 60, 0.02f, 0.04f}) {
    SCOPED_TRACE(testing::Message() << "frame time " << frameTime);
    Riders r;
    bool playerWas = r.playerBike.reverseMode(), companionWas = r.companionBike.reverseMode();
    int playerToggles = 0, companionToggles = 0, pressFramesWithAStep = 0;
    auto frame = [&] {
      r.w.frame(frameTime);
      // Compares the mode before and after a frame. Two toggles in one frame would cancel out and
      // count as none, so double handling shows up as a missing toggle.
      playerToggles += r.playerBike.reverseMode() != playerWas;
      companionToggles += r.companionBike.reverseMode() != companionWas;
      playerWas = r.playerBike.reverseMode();
      companionWas = r.companionBike.reverseMode();
    };
    const int presses = 40;
    for (int p = 0; p < presses; ++p) {
      r.w.input().setKey(Key::C, true);
      const long steps = r.w.time().fixedStepCount();
      frame();
      pressFramesWithAStep += r.w.time().fixedStepCount() > steps;
      r.w.input().setKey(Key::C, false);
      for (int i = 0; i < 6; ++i) frame();
    }
    // The player's reader runs every frame: every press counts. The companion's runs in the
    // physics steps: a press in a frame without one is not seen, and one with several steps
    // still toggles once.
    EXPECT_EQ(playerToggles, presses);
    EXPECT_EQ(companionToggles, pressFramesWithAStep);
    // From 0.02 s upwards a frame contains at least one physics step, so the companion must not
    // miss a press either.
    if (frameTime >= 0.02f) {
      EXPECT_EQ(companionToggles, presses);
    }
  }
}

}  // namespace

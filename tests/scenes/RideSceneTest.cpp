// The keyboard ride on the shipped road: every R tap puts the motorcycle back on the road and the
// throttle acts in the step it is read, whatever the frame rate.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Assets.h"
#include "scenes/RideScene.h"
#include "wheel/VexaWheelComponent.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;
using Engine::Key;

const float kFrameTimes[] = {1.0f / 144, 1.0f / 60, 0.02f, 0.04f};

struct Ride {
  Ride() : scene(BuildRideScene(world, RaceSettings::Load(Engine::Assets::path("race_settings.json")))) {
    for (int i = 0; i < 50; ++i) world.step();  // settle at the start
  }
  Engine::World world;
  RideScene scene;
};

TEST(RideScene, EveryRTapPutsItBackOnTheRoadAtAnyFrameRate) {
  for (const float dt : kFrameTimes) {
    SCOPED_TRACE(testing::Message() << "frame time " << dt);
    Ride r;
    const long before = r.scene.rider->placements();
    const int taps = 20;
    for (int t = 0; t < taps; ++t) {
      // Down for one frame, then up for long enough that a physics step runs.
      r.world.input().setKey(Key::R, true);
      r.world.frame(dt);
      r.world.input().setKey(Key::R, false);
      for (int i = 0; i < 8; ++i) r.world.frame(dt);
    }
    EXPECT_EQ(r.scene.rider->placements() - before, taps);
  }
}

TEST(RideScene, ThrottleReachesTheRearWheelInTheStepItIsRead) {
  for (const float dt : kFrameTimes) {
    SCOPED_TRACE(testing::Message() << "frame time " << dt);
    Ride r;
    VexaWheel::VexaWheelComponent& rear = *r.scene.rider->Physics()->WheelR;
    // One step of smoothing moves the torque the fraction k of the way to input × maximum.
    const float k = rear.throttleResponse * r.world.time().fixedDeltaTime();
    ASSERT_LT(k, 1.0f);
    r.world.input().setKey(Key::W, true);
    int checkedSteps = 0;
    for (int f = 0; f < 30; ++f) {
      const float torque0 = rear.smoothedMotorTorque();
      const long steps0 = r.world.time().fixedStepCount();
      r.world.frame(dt);
      const int n = static_cast<int>(r.world.time().fixedStepCount() - steps0);
      if (n == 0) continue;
      // The input each of this frame's steps gave the wheel, from the smoothing it went through.
      const float keep = std::pow(1.0f - k, static_cast<float>(n));
      const float input =
          (rear.smoothedMotorTorque() - torque0 * keep) / (rear.maxMotorTorque * (1.0f - keep));
      EXPECT_NEAR(input, r.world.input().getAxis("Vertical"), 1e-3f) << "frame " << f;
      checkedSteps += n;
    }
    EXPECT_GE(checkedSteps, 5);
    EXPECT_GT(r.world.input().getAxis("Vertical"), 0.5f) << "the throttle did open";
  }
}

}  // namespace

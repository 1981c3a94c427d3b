// Counts heap allocations around wheel updates: the per-step path must allocate nothing.
#include <gtest/gtest.h>

#include "WheelFixtures.h"
#include "support/CountingAllocator.h"

using namespace wheeltest;
using VexaWheel::VexaWheelSweepType;

TEST(WheelAllocation, UpdatesAllocateNothingForAnySweep) {
  if (!Ostrel::Testing::countsAllocations())
    GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  for (VexaWheelSweepType type :
       {VexaWheelSweepType::RAY, VexaWheelSweepType::SPHERE, VexaWheelSweepType::CAPSULE}) {
    World w;
    groundBox(w, 0);
    OneWheelRig rig(w, {0, 0.7f, 0}, 10);
    rig.wheel->sweepType = type;
    rig.wheel->maxMotorTorque = 20;
    rig.wheel->maxBrakeTorque = 20;
    rig.wheel->maxSteerAngle = 20;
    rig.start(w);
    rig.collider().setImpactCallback([](const Vector3&) {});
    for (int i = 0; i < 20; ++i) w.step();
    ASSERT_TRUE(rig.wheel->IsGrounded());

    const long before = Ostrel::Testing::allocationCount();
    for (int i = 0; i < 50; ++i) {
      rig.wheel->UpdateWheel(0.5f, 0.1f, 0.3f, 0.02f);
      rig.wheel->GetHeightAboveGround();
      rig.collider().drawDebug();  // debug lines are off
    }
    rig.collider().clearGroundedState();
    rig.wheel->UpdateWheel(0.5f, 0.1f, 0.3f, 0.02f);  // a landing, with its callback
    rig.rb->setPosition({0, 5, 0});
    rig.wheel->UpdateWheel(0.5f, 0.1f, 0.3f, 0.02f);  // in the air
    EXPECT_EQ(Ostrel::Testing::allocationCount() - before, 0) << static_cast<int>(type);

    // The debug log line is the one update that may allocate (and shows the counter works).
    rig.wheel->debug = true;
    LogCapture log(w.log());
    const long beforeDebug = Ostrel::Testing::allocationCount();
    rig.wheel->UpdateWheel(0.5f, 0.1f, 0.3f, 0.02f);
    EXPECT_GT(Ostrel::Testing::allocationCount() - beforeDebug, 0);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

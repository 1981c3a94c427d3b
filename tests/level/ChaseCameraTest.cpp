// The chase camera and the navigation follower.
#include <gtest/gtest.h>

#include "level/Follow_Script.h"
#include "level/camSwitcher.h"
#include "platform/core/World.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/splines/SplineWalker.h"

namespace {

using Engine::Quaternion;
using Engine::Vector3;

// A target, two cameras and the switcher that drives them, after one frame. The references point
// into w, so w must stay the first member, and the objects live only as long as the fixture.
struct Chase {
  Engine::World w;
  Engine::GameObject& target = w.createObject("Target");
  Engine::Camera& back = w.createObject("Back").addComponent<Engine::Camera>();
  Engine::Camera& around = w.createObject("Around").addComponent<Engine::Camera>();
  camSwitcher& sw = w.createObject("Switcher").addComponent<camSwitcher>();
  explicit Chase(float startRoll = 0) {
    // The roll is set before the first frame because Start reads it there.
    target.transform().setEulerAngles({0, 0, startRoll});
    sw.backCamera = &back;
    sw.aroundCamera = &around;
    sw.cameraTarget = &target.transform();
    // This frame runs Start and then one ordinary update, so tests begin from a state that has
    // already moved once.
    w.frame(0.02f);
  }
  void frame(float dt) { w.frame(dt); }
};

TEST(ChaseCamera, FieldOfViewIsPulledIntoItsBandAndTowardsSixty) {
  struct Case {
    float start, dt, end;
  };
  // The view angle is first clamped to 50 to 85 and then moves towards 60 at 10 degrees per
  // second: 100 becomes 85 and loses 10 x 0.02 = 0.2, and 70 over 0.1 s loses 1. At 59.9 a full
  // step of 0.2 would pass 60, and the value is left alone.
  for (const Case c : {Case{100, 0.02f, 85 - 0.2f}, Case{40, 0.02f, 50 + 0.2f}, Case{59.9f, 0.02f, 59.9f},
                       Case{60, 0.02f, 60}, Case{70, 0.1f, 69}}) {
    Chase r;
    // Set after the fixture's own frame, so exactly one update acts on the starting value.
    r.back.fieldOfView = c.start;
    r.frame(c.dt);
    EXPECT_NEAR(r.back.fieldOfView, c.end, 1e-4f) << c.start;
  }
}

TEST(ChaseCamera, StartEnablesTheBackCameraAndTakesTheRollUndivided) {
  Chase r(20);
  EXPECT_EQ(r.sw.currentCamera(), &r.back);
  EXPECT_FALSE(r.around.enabled());
  EXPECT_FALSE(r.around.gameObject().activeSelf()) << "the frame step switches its object off too";
  EXPECT_NEAR(r.sw.currentTargetAngle(), 2, 1e-3f) << "the first frame already divided it";
  // A second world without any frame shows what Start alone leaves behind.
  Engine::World w;
  auto& target = w.createObject("T");
  target.transform().setEulerAngles({0, 0, 30});
  auto& sw = w.createObject("S").addComponent<camSwitcher>();
  sw.backCamera = &w.createObject("B").addComponent<Engine::Camera>();
  sw.aroundCamera = &w.createObject("A").addComponent<Engine::Camera>();
  sw.cameraTarget = &target.transform();
  auto& rb = sw.gameObject().addComponent<Engine::Rigidbody>();
  w.flushPending();
  // Start is called by hand, so no update follows to divide the 30 degrees by ten.
  sw.Start();
  EXPECT_NEAR(sw.currentTargetAngle(), 30, 1e-3f);
  EXPECT_TRUE(rb.freezeRotation());
}

TEST(ChaseCamera, RollIsATenthOfTheSignedRollAndHeldAtZero) {
  struct Case {
    float before, roll, camera;
  };
  // A roll of 340 counts as -20 and gives -2. When the target returns to 0, the camera keeps the
  // value from the frame before: 15 leaves 1.5, and 340 leaves -2.
  for (const Case c : {Case{0, 20, 2}, Case{0, 340, -2}, Case{15, 0, 1.5f}, Case{340, 0, -2}}) {
    Chase r;
    r.target.transform().setEulerAngles({0, 0, c.before});
    // This frame makes the earlier roll take effect, so that the second frame has something to
    // hold.
    r.frame(0.02f);
    r.target.transform().setEulerAngles({0, 0, c.roll});
    r.frame(0.02f);
    EXPECT_NEAR(r.sw.currentTargetAngle(), c.camera, 1e-3f) << c.roll;
    // Euler angles read back as 0 to 360, so -2 appears as 358; deltaAngle from 0 turns it into -2
    // again.
    const float z = r.back.transform().eulerAngles().z;
    EXPECT_NEAR(Engine::Mathf::deltaAngle(0, z), c.camera, 1e-2f) << c.roll;
  }
}

TEST(ChaseCamera, YawTurnsTheShortWayThroughZero) {
  Chase r;
  r.target.transform().setEulerAngles({0, 350, 0});
  r.frame(1.0f / 3);  // a third of a second or more reaches the wanted yaw at once
  EXPECT_NEAR(r.back.transform().eulerAngles().y, 350, 1e-2f);
  r.target.transform().setEulerAngles({0, 10, 0});
  r.frame(0.1f);  // 30 % of the 20 degree gap
  const float yaw = r.back.transform().eulerAngles().y;
  // The short way ends at 356, which is 6 past 350. The long way would cover 30 % of -340 and give
  // -102.
  EXPECT_NEAR(Engine::Mathf::deltaAngle(350, yaw), 6, 0.05f) << yaw;
}

TEST(ChaseCamera, PlacesTheCameraBehindAtItsOwnLaggedHeightWithTenDegreesOfPitch) {
  Chase r;
  // The fixture's first frame has already moved the camera, so its height is read and not assumed
  // to be 0.
  const float before = r.back.transform().position().y;
  r.target.transform().setPosition({5, 2, 5});
  r.target.transform().setEulerAngles({0, 90, 0});
  // A third of a second completes the yaw, so the camera is straight behind the target. The height
  // covers only two thirds of its way in the same time.
  r.frame(1.0f / 3);
  const Vector3 p = r.back.transform().position();
  EXPECT_NEAR(p.x, 5 - 3, 1e-3f) << "3 m behind along the target's heading";
  EXPECT_NEAR(p.z, 5, 1e-3f);
  // The height moves 2 x dt of the way from the last frame's towards the target's + 1.
  EXPECT_NEAR(p.y, before + (3 - before) * (2.0f / 3), 1e-3f);
  EXPECT_NEAR(r.back.transform().eulerAngles().x, 10, 1e-2f);
}

TEST(FollowScript, RefreshesTheDestinationOnlyWhileAllowedAndTakesTheCompanionBack) {
  Engine::World w;
  auto& target = w.createObject("Target");
  target.transform().setPosition({3, 0, 7});
  auto& companion = w.createObject("Companion");
  auto& agent = companion.addComponent<Engine::NavMeshAgent>();
  auto& walker = companion.addComponent<Engine::SplineWalker>();
  auto& follow = companion.addComponent<Follow_Script>();
  follow.target = &target;
  follow.myAgent = &agent;
  follow.canFollow = false;
  w.step();
  // With following off, the step must leave the destination at its initial zero although the
  // target is elsewhere.
  EXPECT_EQ(agent.destination(), Vector3::zero());
  follow.canFollow = true;
  w.step();
  EXPECT_EQ(agent.destination(), (Vector3{3, 0, 7}));
  // The agent is switched off here so that its being enabled below can only come from
  // StartFollowing.
  agent.setEnabled(false);
  follow.canFollow = false;
  target.transform().setPosition({9, 0, 9});
  w.step();
  // The target has moved to (9, 0, 9), but the old destination stays while following is off.
  EXPECT_EQ(agent.destination(), (Vector3{3, 0, 7}));
  // No step follows, so all three switches must be made within the call itself.
  follow.StartFollowing();
  EXPECT_TRUE(follow.canFollow);
  EXPECT_TRUE(agent.enabled());
  EXPECT_FALSE(walker.enabled());
}

}  // namespace

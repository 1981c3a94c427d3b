/*
 * Checks which virtual camera the brain selects and what it passes to the real camera. Each test
 * changes priorities or states on a shared rig, then steps the world before reading the result.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"
#include "platform/vcam/VirtualCamera.h"

namespace {

using Engine::Vector3;

// Members initialise in declaration order: the world and target must precede the cameras, because
// make uses both. Camera a is created before b, which decides the tie at priority 10.
struct Rig {
  Engine::World w;
  Engine::GameObject& target = w.createObject("Target");
  Engine::VirtualCamera& a = make("A", 10);
  Engine::VirtualCamera& b = make("B", 10);
  Engine::GameObject& main = w.createObject("Main");
  Engine::Camera& cam = main.addComponent<Engine::Camera>();
  Engine::CameraBrain& brain = main.addComponent<Engine::CameraBrain>();
  Engine::VirtualCamera& make(const char* name, int priority) {
    auto& v = w.createObject(name).addComponent<Engine::VirtualCamera>();
    v.setPriority(priority);
    v.follow = &target.transform();
    return v;
  }
};

TEST(VirtualCamera, HighestEnabledPriorityIsLiveTiesGoToTheFirst) {
  Rig r;
  r.w.step();
  EXPECT_EQ(r.brain.liveCamera(), &r.a);
  r.b.setPriority(11);
  r.w.step();
  EXPECT_EQ(r.brain.liveCamera(), &r.b);
  r.b.setEnabled(false);
  r.w.step();
  EXPECT_EQ(r.brain.liveCamera(), &r.a);
  // Camera b is still disabled, so this leaves no candidate and the live camera becomes null.
  r.a.gameObject().setActive(false);
  r.w.step();
  EXPECT_EQ(r.brain.liveCamera(), nullptr);
}

TEST(VirtualCamera, TheLiveOneDrivesTheRenderedCamera) {
  Rig r;
  r.a.fieldOfView = 50;
  r.b.fieldOfView = 70;
  r.b.followOffset = {0, 3, -8};
  r.b.setPriority(11);
  // Target plus follow offset gives the expected position: (10, 0, 5) + (0, 3, -8) = (10, 3, -3).
  r.target.transform().setPosition({10, 0, 5});
  r.w.step();
  EXPECT_FLOAT_EQ(r.cam.fieldOfView, 70);
  const Vector3 p = r.main.transform().position();
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 3, 1e-4);
  EXPECT_NEAR(p.z, -3, 1e-4);
  // Looks at the target (plus the look offset).
  const Vector3 toTarget = (Vector3{10, 1, 5} - p).normalized();
  EXPECT_GT(Vector3::dot(r.main.transform().forward(), toTarget), 0.999f);
}

}  // namespace

// The basic agent: manual control from the keyboard, and the pose snapshot and reset.
#include <gtest/gtest.h>

#include <limits>

#include "RiderFixtures.h"
#include "race/agents/MotorcycleAgentBasic.h"
#include "race/agents/Resetter.h"

namespace {

using namespace ridertest;

// Counts the calls and still passes them on, so a test can tell how many resets Heuristic asked
// for while the real reset happens as well.
struct CountingAgent : MotorcycleAgentBasic {
  int resets = 0;
  void ResetAgent(bool initPos) override {
    ++resets;
    MotorcycleAgentBasic::ResetAgent(initPos);
  }
};

// A ground box and one bike whose root starts 0.25 m up. The constructor ends with flushPending,
// before a test moves anything, so the pose that ResetAgent(true) goes back to is the one built
// here.
struct BasicRider : ::testing::Test {
  BasicRider() {
    groundBox(world, 0);
    bike = addBike(world, "Bike", {0, 0.25f, 0});
    agent = &bike.root->addComponent<CountingAgent>();
    agent->behaviour.behaviourName = "Basic";
    // Matches the three floats that the tests hand to Heuristic.
    agent->behaviour.continuousActions = 3;
    world.flushPending();
  }
  // One frame of input: the keys held in it and the two axes.
  std::array<float, 3> frame(std::initializer_list<Key> held, float vertical = 0, float horizontal = 0) {
    Input& in = world.input();
    // Lets go of keys left from the call before. A key listed in two calls running still counts as
    // held, not as pressed again, because its release and new press both come before beginFrame.
    // Heuristic has to run after beginFrame to read this frame's input.
    in.releaseAll();
    for (Key k : held) in.setKey(k, true);
    in.setAxis("Vertical", vertical);
    in.setAxis("Horizontal", horizontal);
    in.beginFrame(0.02f);
    std::array<float, 3> a{};
    agent->Heuristic(a);
    return a;
  }
  World world;
  Bike bike;
  CountingAgent* agent = nullptr;
};

// In the expected arrays, element 0 follows the vertical axis, element 1 is the front brake and
// element 2 follows the horizontal axis. Space overrides the first two and leaves the steering
// alone: 0.7 and 0.2 with Space give -1, 1, 0.2.
TEST_F(BasicRider, ManualControlTable) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    float vertical, horizontal;
    std::array<float, 3> expected;
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  const Case cases[] = {
      {"throttle and steering", {}, 0.7f, 0.3f, {0.7f, 0, 0.3f}},
      {"rear brake", {}, -0.6f, 0, {-0.6f, 0, 0}},
      {"axis exactly 0", {}, 0, -1, {0, 0, -1}},
      {"axis at the smallest float reads 0", {}, tiny, 0, {0, 0, 0}},
      {"left shift is the front brake", {Key::LeftShift}, 0.4f, 0, {0.4f, 1, 0}},
      {"space brakes both, whatever else", {Key::Space, Key::LeftShift}, 0.7f, 0.2f, {-1, 1, 0.2f}},
      {"space alone", {Key::Space}, -0.3f, 0.5f, {-1, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input& in = world.input();
    in.releaseAll();
    for (Key k : c.keys) in.setKey(k, true);
    in.setAxis("Vertical", c.vertical);
    in.setAxis("Horizontal", c.horizontal);
    in.beginFrame(0.02f);
    std::array<float, 3> a{};
    agent->Heuristic(a);
    EXPECT_FLOAT_EQ(a[0], c.expected[0]);
    EXPECT_FLOAT_EQ(a[1], c.expected[1]);
    EXPECT_FLOAT_EQ(a[2], c.expected[2]);
  }
  // No case holds R, so neither the axes nor the other keys may cause a reset.
  EXPECT_EQ(agent->resets, 0);
}

TEST_F(BasicRider, RResetsOnceInTheFrameItGoesDownAndNotUnderSpace) {
  std::array<float, 3> a = frame({Key::R}, 0.5f, -0.2f);
  EXPECT_EQ(agent->resets, 1);
  // The array keeps what the axes and Shift gave.
  EXPECT_FLOAT_EQ(a[0], 0.5f);
  EXPECT_FLOAT_EQ(a[2], -0.2f);
  frame({Key::R});  // still held
  EXPECT_EQ(agent->resets, 1);
  // A frame without R has to come between, or the next press would be taken for the same one.
  frame({});
  frame({Key::R});
  EXPECT_EQ(agent->resets, 2);
  frame({});
  // R goes down afresh here, just as in the press that raised the count to 2, so Space alone
  // accounts for the count staying there.
  a = frame({Key::R, Key::Space}, 0.5f);
  EXPECT_EQ(agent->resets, 2);
  EXPECT_FLOAT_EQ(a[0], -1);
}

TEST_F(BasicRider, ResetWithoutInitPosOnlyStopsTheBody) {
  // Away from the starting pose, so a reset that wrongly restored the snapshot would show in the
  // position check below.
  bike.rb->setPosition({3, 1, 4});
  bike.rb->setVelocity({5, 0, 0});
  bike.rb->setAngularVelocity({0, 1, 0});
  agent->ResetAgent(false);
  EXPECT_EQ(bike.rb->velocity(), Vector3::zero());
  EXPECT_EQ(bike.rb->angularVelocity(), Vector3::zero());
  EXPECT_TRUE(bike.rb->isSleeping());
  EXPECT_EQ(bike.root->transform().position(), Vector3(3, 1, 4));
  EXPECT_FLOAT_EQ(bike.front->NormBrakeTorque(), -1);
  EXPECT_FLOAT_EQ(bike.rear->NormMotorTorque(), -1);
}

TEST_F(BasicRider, ResetWithInitPosRestoresTheSnapshotButNotWhatTheWheelsMadeLater) {
  ASSERT_NE(agent->resetter, nullptr);
  // rfind with position 0 matches only at the start of the name, so npos means the name does not
  // begin with "BSC-".
  for (const ResettableItem& item : agent->resetter->items)
    EXPECT_EQ(item.tf->gameObject().name().rfind("BSC-", 0), std::string::npos)
        << item.tf->gameObject().name();
  Transform& body = *bike.root->transform().find("Body");
  bike.root->transform().setPositionAndRotation({9, 2, -4}, Quaternion::euler(0, 90, 30));
  // The child is moved within its parent as well: putting back the root alone would leave it at
  // (1, 1, 1) instead of (0, 0.7, 0).
  body.setLocalPosition({1, 1, 1});
  bike.rb->setVelocity({0, 3, 0});
  agent->ResetAgent(true);
  EXPECT_EQ(bike.root->transform().position(), Vector3(0, 0.25f, 0));
  EXPECT_EQ(bike.root->transform().rotation(), Quaternion::identity());
  EXPECT_EQ(body.localPosition(), Vector3(0, 0.7f, 0));
  EXPECT_EQ(bike.rb->velocity(), Vector3::zero());
}

TEST(Resetter, ListsTheHierarchyDepthFirstAndRestoresItRootFirst) {
  World w;
  GameObject& root = w.createObject("root");
  Rigidbody& rb = root.addComponent<Rigidbody>();
  root.addComponent<BoxCollider>();
  GameObject& a = w.createObject("a", &root.transform());
  // The grandchild tells the two orders apart: breadth first would list root, a, b, a1.
  GameObject& a1 = w.createObject("a1", &a.transform());
  GameObject& b = w.createObject("b", &root.transform());
  a.transform().setLocalPosition({1, 0, 0});
  a1.transform().setLocalRotation(Quaternion::euler(0, 45, 0));
  b.transform().setLocalPosition({0, 0, 2});
  root.transform().setPosition({0, 5, 0});
  w.flushPending();

  // The constructor records the poses as they are now, so they must be set before it and disturbed
  // only after it.
  Resetter r(root.transform());
  ASSERT_EQ(r.items.size(), 4u);
  const char* order[] = {"root", "a", "a1", "b"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.items[i].tf->gameObject().name(), order[i]);
  // An item without a Rigidbody of its own is still listed, with a null rb, so code that walks the
  // items must check it.
  EXPECT_EQ(r.items[0].rb, &rb);
  EXPECT_EQ(r.items[1].rb, nullptr);

  root.transform().setPosition({7, 7, 7});
  a.transform().setLocalPosition({-3, 0, 0});
  a1.transform().setLocalRotation(Quaternion::identity());
  b.transform().setLocalPosition({});
  rb.setVelocity({1, 2, 3});
  r.Reset();
  EXPECT_EQ(root.transform().position(), Vector3(0, 5, 0));
  EXPECT_EQ(a.transform().localPosition(), Vector3(1, 0, 0));
  EXPECT_FLOAT_EQ(Quaternion::angle(a1.transform().localRotation(), Quaternion::euler(0, 45, 0)), 0);
  EXPECT_EQ(b.transform().localPosition(), Vector3(0, 0, 2));
  EXPECT_EQ(rb.velocity(), Vector3::zero());
  EXPECT_TRUE(rb.isSleeping());
}

TEST(Resetter, OneBodyAndTwoPlainChildrenGiveThreeItems) {
  World w;
  GameObject& root = w.createObject("root");
  root.addComponent<Rigidbody>();
  w.createObject("c1", &root.transform());
  w.createObject("c2", &root.transform());
  // There is no flushPending before this, so the listing has to work on objects that were only
  // just created.
  Resetter r(root.transform());
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_NE(r.items[0].rb, nullptr);
  EXPECT_EQ(r.items[1].rb, nullptr);
  EXPECT_EQ(r.items[2].rb, nullptr);
}

}  // namespace

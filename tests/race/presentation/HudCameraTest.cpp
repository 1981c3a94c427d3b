/*
 * Checks the chase camera, the HUD bars with their label column, and the switch between detailed
 * and simple scenery. Most tests put a few objects into a world of their own, set positions or
 * values, then either step the world, which also runs pending start-up, or call the component
 * directly. The rider tests use a real race scene, where the panel finds its agent at start-up and
 * shows that agent's state on each Update. The expected numbers follow from a 5 m camera leash and
 * from bars laid out in a container 200 wide.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/Log.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "race/presentation/FollowCam.h"
#include "race/presentation/UIBar.h"
#include "race/presentation/UIPanel.h"
#include "race/presentation/ViewToggle.h"
#include "scenes/RaceScene.h"
#include "scenes/RiderView.h"

using namespace Engine;
using Ostrel::FollowCam;
using Ostrel::UIBar;
using Ostrel::UIPanel;

namespace {

// Leaves out y because the leash is measured on the ground plane; the camera's height above its
// target is a separate rule.
float horizontal(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Members are built in declaration order, so the world has to come first: the references after it
// are to objects it creates. The target is set before flushPending, so the camera's start-up
// already finds it.
struct CamWorld : ::testing::Test {
  World world;
  GameObject& target = world.createObject("Target");
  GameObject& camObj = world.createObject("Camera");
  FollowCam& cam = camObj.addComponent<FollowCam>();
  void SetUp() override {
    cam.target = &target.transform();
    world.flushPending();
  }
};

}  // namespace

// The target is 3 m away on the ground, inside the 5 m leash, so x and z must not change. The
// height is the target's plus 5, whatever it was before.
TEST_F(CamWorld, StaysPutWithinTheLeashAndOnlyFollowsTheHeight) {
  target.transform().setPosition({1, 2, 0});
  camObj.transform().setPosition({1, 0, -3});
  world.step();
  const Vector3 c = camObj.transform().position();
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(c.z, -3);
  EXPECT_FLOAT_EQ(c.y, 2 + 5);
  // Looks at the point 1 m above the target.
  const Vector3 look = (Vector3{1, 3, 0} - c).normalized();
  EXPECT_NEAR(Vector3::angle(camObj.transform().forward(), look), 0, 0.05f);
  EXPECT_NEAR(Vector3::angle(camObj.transform().right(), Vector3::right()), 0, 0.05f);  // world up kept
}

TEST_F(CamWorld, DragsBehindAtExactlyTheLeashLength) {
  camObj.transform().setPosition({0, 0, -3});
  // After the first move the target is sqrt(0.3² + 4.5²), about 4.5 m away, and the camera may
  // still stand; after the second it is about 6 m away and pulls the camera along. Hence the check
  // from frame 2 on.
  for (int i = 1; i <= 20; ++i) {
    target.transform().setPosition({0.3f * static_cast<float>(i), 0, 1.5f * static_cast<float>(i)});
    world.step();
    const float d = horizontal(camObj.transform().position(), target.transform().position());
    if (i >= 2) {
      EXPECT_NEAR(d, 5.0f, 1e-4f) << "frame " << i;
    }
  }
  // Coming back towards the camera: it does not back away.
  const Vector3 before = camObj.transform().position();
  target.transform().setPosition(before + Vector3{0, 0, 2});
  world.step();
  EXPECT_FLOAT_EQ(camObj.transform().position().x, before.x);
  EXPECT_FLOAT_EQ(camObj.transform().position().z, before.z);
}

// Two steps must give two errors: a failing frame is logged and does not stop the world or switch
// the camera off.
TEST_F(CamWorld, MissingTargetFailsEachFrameAndIsLogged) {
  LogCapture log(world.log());
  cam.target = nullptr;
  world.step();
  world.step();
  EXPECT_EQ(log.count(LogLevel::Error), 2);
  EXPECT_TRUE(log.contains("FollowCam.target"));
}

// Zero lies at an inset of 100 and one unit is 90 wide. A centred bar grows from the middle
// towards the side of its sign: 0.5 gives a right inset of 100 - 45 = 55. A filling bar moves only
// its right edge: -1 gives 100 + 90 = 190. Values beyond 1 are not clamped, so 2 gives 100 - 180 =
// -80, past the container.
TEST(UIBar, InsetsForCentredAndFillingBars) {
  struct Case {
    bool centered;
    float value, left, right;
  } cases[] = {
      {true, 0.5f, 100, 55}, {true, -0.5f, 55, 100}, {true, 0, 100, 100},   {true, 1, 100, 10},
      {true, -1, 10, 100},   {true, 2, 100, -80},    {false, -1, 7, 190},   {false, 0, 7, 100},
      {false, 1, 7, 10},     {false, 0.5f, 7, 55},   {false, 1.5f, 7, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.centered ? "centred " : "filling ") << c.value);
    World world;
    GameObject& box = world.createObject("Container");
    box.addComponent<RectTransform>().place(0, 0, 200, 20);
    GameObject& obj = world.createObject("Bar", &box.transform());
    auto& rt = obj.addComponent<RectTransform>();
    rt.stretch(7, 2, 3, 2);  // a scene value for the left inset, and vertical insets of 2
    auto& bar = obj.addComponent<UIBar>();
    bar.centered = c.centered;
    world.flushPending();
    bar.SetValue(c.value);
    EXPECT_FLOAT_EQ(rt.leftInset(), c.left);
    EXPECT_FLOAT_EQ(rt.rightInset(), c.right);
    // SetValue may touch only the horizontal insets. The upper inset of 2 shows as -2 because
    // offsetMax is measured from the top edge.
    EXPECT_FLOAT_EQ(rt.offsetMin.y, 2);
    EXPECT_FLOAT_EQ(rt.offsetMax.y, -2);
  }
}

TEST(UIBar, WithoutARectangleEverySetValueFails) {
  World world;
  auto& bar = world.createObject("Bar").addComponent<UIBar>();
  world.flushPending();
  EXPECT_THROW(bar.SetValue(0), ConfigError);
  EXPECT_THROW(bar.SetValue(1), ConfigError);
}

// The factor is 3.6, and the halves show the rounding: 1.25 m/s is 4.5 and goes down to 4, while
// 3.75 m/s is 13.5 and goes up to 14.
TEST(UIPanel, SpeedLabelInKphRoundedHalvesToEven) {
  struct Case {
    float v;
    int kph;
  } cases[] = {{0, 0}, {20, 72}, {35, 126}, {1.25f, 4}, {3.75f, 14}, {6.25f, 22}, {8.75f, 32}, {0.1f, 0}};
  for (const Case& c : cases) EXPECT_EQ(UIPanel::Kph(c.v), c.kph) << c.v;
  EXPECT_EQ(UIPanel::Labels(20),
            "THROTTLE\nSTEERING\nREAR BRAKE\nFRONT BRAKE\n\nSPEED 72 kph\nANGLE\nDEVIATION");
}

TEST(UIPanel, WithoutAnAgentStartUpFailsAndTheFramesFailToo) {
  World world;
  LogCapture log(world.log());
  GameObject& obj = world.createObject("HUD");
  obj.addComponent<UIPanel>();
  // One step covers both failures: start-up finds no first agent to take, and the frame that
  // follows finds physics still unset.
  world.step();
  EXPECT_TRUE(log.contains("out of range")) << (log.texts().empty() ? "" : log.texts()[0]);
  EXPECT_TRUE(log.contains("UIPanel.physics"));
}

// A real rider from the race scene, its HUD from the ride and race views.
class RiderHudTest : public ::testing::Test {
 protected:
  World world;
  Ostrel::Scenes::RaceScene scene;
  Ostrel::Scenes::RiderHud hud;
  // The second rider is there for the test that switches riders. The steps let start-up run, which
  // binds the panel to an agent.
  void SetUp() override {
    auto settings = Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath());
    Ostrel::Scenes::RaceSceneOptions o;
    o.riders = 2;
    o.cones = false;
    scene = Ostrel::Scenes::BuildRaceScene(world, settings, o);
    hud = Ostrel::Scenes::BuildRiderHud(world, nullptr);
    for (int i = 0; i < 3; ++i) world.step();
  }
  Rect barRect(UIBar* bar) { return bar->rt->rectIn({0, 0, 200, 20}); }
};

TEST_F(RiderHudTest, BindsToTheFirstAgentAndShowsItsState) {
  UIPanel& panel = *hud.panel;
  ASSERT_EQ(panel.agent, scene.riders[0]);
  ASSERT_NE(panel.physics, nullptr);

  struct Case {
    float speed;
    const char* kph;
    float speedBarRight;
  } cases[] = {
      {20, "SPEED 72 kph", 190 - (20 / 17.5f) * 90}, {40, "SPEED 126 kph", 10}, {0, "SPEED 0 kph", 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kph);
    // Update is called without a world step, so no physics can alter the speed before the panel
    // reads it. The bar's value is speed / 17.5 - 1; 40 m/s reads as 35 m/s, which is 126 kph and
    // a full bar.
    panel.physics->rb->setVelocity({0, 0, c.speed});
    panel.Update();
    EXPECT_NE(panel.text->text().find(std::string("\n") + c.kph + "\n"), std::string::npos)
        << panel.text->text();
    EXPECT_NEAR(panel.speed->rt->rightInset(), c.speedBarRight, 1e-3f);
  }

  // Deviation is clamped to the bar, angle is not.
  auto& info = const_cast<Ostrel::IVehicleInfo&>(panel.agent->Info());
  // Info() is read-only to callers, so the cast lets the test plant values. Deviation -3 becomes
  // -1, a left inset of 100 - 90 = 10; an angle of 180 counts as 2 and overshoots to -80.
  info.setDeviation(-3);
  info.setAngle(180);
  panel.Update();
  EXPECT_FLOAT_EQ(panel.deviation->rt->leftInset(), 10);
  EXPECT_FLOAT_EQ(panel.deviation->rt->rightInset(), 100);
  EXPECT_FLOAT_EQ(panel.angle->rt->rightInset(), 100 - 180);
  // Throttle at rest: no motor torque is -1, an empty bar.
  EXPECT_FLOAT_EQ(panel.throttle->rt->rightInset(), 190);
  // The label column is exactly the seven labels around the speed line.
  EXPECT_EQ(panel.text->text(), UIPanel::Labels(0));
}

TEST_F(RiderHudTest, FollowingAnotherRiderMovesCameraAndHud) {
  auto& cam = Ostrel::Scenes::BuildFollowCamera(world, &scene.riders[0]->transform());
  Ostrel::Scenes::FollowRider(cam, *hud.panel, *scene.riders[1]);
  world.step();
  EXPECT_EQ(hud.panel->agent, scene.riders[1]);
  EXPECT_NEAR(horizontal(cam.transform().position(), scene.riders[1]->transform().position()), 5.0f, 1e-3f);
}

TEST(FollowCamera, StartsBehindTheRidersHeadingAtTheFirstFrame) {
  // Built before the riders take their grid slots, as the race view builds it.
  World world;
  auto settings = Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath());
  Ostrel::Scenes::RaceSceneOptions o;
  o.riders = 1;
  o.cones = false;
  Ostrel::Scenes::RaceScene scene = Ostrel::Scenes::BuildRaceScene(world, settings, o);
  const Transform& rider = scene.riders[0]->transform();
  // The riders have not been placed yet, so the camera must take its position in the first step
  // and not when it is built.
  auto& cam = Ostrel::Scenes::BuildFollowCamera(world, &scene.riders[0]->transform());
  world.step();
  Vector3 ahead = rider.forward();
  ahead.y = 0;
  ahead = ahead.normalized();
  const Vector3 back = cam.transform().position() - rider.position();
  EXPECT_NEAR(Vector3::dot(back, ahead), -5.0f, 0.05f);
  // The cross product points sideways to the heading, so a value near zero means the camera is
  // straight behind, not off to one side.
  EXPECT_NEAR(Vector3::dot(back, Vector3::cross(Vector3::up(), ahead)), 0.0f, 0.05f);
  EXPECT_NEAR(back.y, 5.0f, 1e-3f);
  // Looking along the rider's heading; the rider still within reach, it stays where it is.
  Vector3 view = cam.transform().forward();
  view.y = 0;
  EXPECT_GT(Vector3::dot(view.normalized(), ahead), 0.999f);
  const Vector3 before = cam.transform().position();
  world.step();
  EXPECT_NEAR(horizontal(cam.transform().position(), before), 0.0f, 0.05f);
}

TEST(ViewToggle, SwitchesDetailAndSimpleObjects) {
  World world;
  GameObject& a = world.createObject("Detailed trees");
  GameObject& b = world.createObject("Flat ground");
  auto& t = world.createObject("Toggle").addComponent<Ostrel::ViewToggle>();
  t.detail = {&a};
  // The null entry must be skipped both when the list is switched off and when it is switched on.
  t.simple = {&b, nullptr};
  t.pretty = true;
  t.OnValidate();
  EXPECT_TRUE(a.activeSelf());
  EXPECT_FALSE(b.activeSelf());
  t.pretty = false;
  t.OnValidate();
  EXPECT_FALSE(a.activeSelf());
  EXPECT_TRUE(b.activeSelf());
}

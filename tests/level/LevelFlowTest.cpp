// Start-up, menus, the attempt cycle and the camera choice, on the real boot scene and a small
// level scene with the managers, the cameras and a player bicycle on the ground.
#include <gtest/gtest.h>

#include "level/CameraController.h"
#include "level/GameManager.h"
#include "level/ScreenOrder.h"
#include "level/Ui_Manager.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/vcam/VirtualCamera.h"
#include "scenes/BootScene.h"
#include "support/Ground.h"

namespace {

using Engine::GameObject;
using Engine::World;

// The tests fill this by position, as in {false, true, false}, so the order of the fields is part
// of its use: a new field goes at the end, with a default.
struct LevelOptions {
  bool buildMode = false;
  bool withChooser = true;
  bool withManager = true;
};

// The level scene in miniature: what the flow touches, wired as the real level wires it.
void BuildMiniLevel(World& w, const LevelOptions& o) {
  Ostrel::Testing::groundBox(w, 0, {50, 1, 50}, {}, Engine::Layer::Default);
  GameObject& player = w.createObject("PlayerBicycle");
  player.transform().setPosition({0, 2, 0});
  player.addComponent<Engine::Rigidbody>();
  player.addComponent<Engine::SphereCollider>();
  // A child of the player, because Flow::smoke() looks for it under the player's transform.
  GameObject& smoke = w.createObject("TyreSmoke", &player.transform());
  GameObject& bot = w.createObject("bot");
  GameObject& b1 = w.createObject("Rbound_1");
  GameObject& b2 = w.createObject("Rbound_2");
  GameObject& pc = w.createObject("PlayerFollowCam");
  GameObject& cc = w.createObject("CompanionFollowCam");
  auto& pcam = pc.addComponent<Engine::VirtualCamera>();
  auto& ccam = cc.addComponent<Engine::VirtualCamera>();
  // Without the chooser, nothing in this scene provides a CameraController, which is how a test
  // makes the manager's start fail partway.
  if (o.withChooser) {
    auto& chooser = w.createObject("CameraController").addComponent<CameraController>();
    chooser.playerFollowCam = &pcam;
    chooser.companionFollowCam = &ccam;
  }
  w.createObject("MainCamera").addComponent<Engine::CameraBrain>();
  // Leaving here gives a level with a player and cameras but no GameManager, so
  // GameManager::instance stays null for the start button test.
  if (!o.withManager) return;
  auto& gm = w.createObject("GameManager").addComponent<GameManager>();
  gm.isBuildMode = o.buildMode;
  gm.bot = &bot;
  gm.playerRb = player.getComponent<Engine::Rigidbody>();
  gm.tyreSmoke = &smoke;
  gm.Rbounds = {&b1, &b2};
}

// A whole run of the game for one test: it boots, loads the level and stops with the main menu up.
// The log capture is built from the world's log, so it must stay declared after the world.
struct Flow {
  World w;
  Engine::LogCapture log{w.log()};
  int levelBuilds = 0;
  explicit Flow(LevelOptions o = {}) {
    w.registerScene(0, "Boot", [](World& world) { Ostrel::Scenes::BuildBootScene(world); });
    // The options are captured by value because this builder runs again on each reload, long after
    // the constructor's argument is gone. It also holds this, so a Flow must stay where it was
    // built.
    w.registerScene(1, "Level", [this, o](World& world) {
      ++levelBuilds;
      BuildMiniLevel(world, o);
    });
    w.loadScene(0);
    frames(3);  // boot, level load, level start
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) w.step();
  }
  // One step counts as 0.02 s, so 0.3 s is 15 frames and 2.1 s is 105. Rounding keeps a quotient
  // just under a whole number from losing a frame.
  void realSeconds(double s) { frames(static_cast<int>(std::lround(s / 0.02))); }
  // Looked up afresh on each call, since a restart rebuilds the level and a reference kept from
  // before would point at the old player.
  Engine::Rigidbody& player() { return *w.find("PlayerBicycle")->getComponent<Engine::Rigidbody>(); }
  GameObject& smoke() { return w.find("PlayerBicycle")->transform().find("TyreSmoke")->gameObject(); }
  // Walks the full object list, so a bot or bound that build mode has switched off is still found
  // and its state can be read. Objects already destroyed are passed over, and a missing name
  // throws rather than giving null.
  GameObject& object(const char* name) {
    for (const auto& o : w.objects())
      if (o->name() == name && !o->destroyed()) return *o;
    throw std::runtime_error(std::string("no object ") + name);
  }
  Ui_Manager& menus() { return *Ui_Manager::instance; }
  // Goes through the screen first because ContinueUi and FailedUi each have a button named
  // ContinueButton. A wrong name is not checked for, so both names must exist.
  Engine::Button& button(const char* screen, const char* name) {
    return *menus()
                .gameObject()
                .transform()
                .find(screen)
                ->find(name)
                ->gameObject()
                .getComponent<Engine::Button>();
  }
};

TEST(LevelFlow, LaunchLoadsTheLevelOnceWithTheMenuShownAndThePlayerFrozen) {
  Flow f;
  // The load is asked for twice at start-up (creation and start of the menu manager).
  EXPECT_EQ(f.levelBuilds, 1);
  EXPECT_EQ(f.w.activeSceneIndex(), 1);
  EXPECT_TRUE(f.menus().mainMenuObj->activeSelf());
  EXPECT_FALSE(f.menus().ContinueUi->activeSelf());
  EXPECT_FALSE(f.menus().FailedUi->activeSelf());
  EXPECT_TRUE(f.menus().gameObject().persistent());
  EXPECT_TRUE(f.player().isKinematic());
  EXPECT_FALSE(f.smoke().activeSelf());
  // The player hangs in the air at this point, so an unchanged position after a second shows that
  // the freeze holds against gravity.
  const Engine::Vector3 at = f.player().position();
  f.realSeconds(1);
  EXPECT_EQ(f.player().position(), at);
  f.button("MainMenu", "StartButton").click();
  EXPECT_FALSE(f.menus().mainMenuObj->activeSelf());
  EXPECT_FALSE(f.player().isKinematic());
  EXPECT_TRUE(f.smoke().activeSelf());
  f.realSeconds(0.5);
  EXPECT_LT(f.player().position().y, at.y - 0.1f) << "released to physics";
  EXPECT_EQ(f.log.count(Engine::LogLevel::Error), 0);
}

// Runs the same start with build mode off and on. Off: bot and bounds are on and the player camera
// leads 11 to 10. On: they are off and the companion camera leads instead.
TEST(LevelFlow, BuildModeSetsUpBotBoundsCameraAndRotationLog) {
  for (const bool build : {false, true}) {
    Flow f({build, true});
    EXPECT_EQ(f.object("bot").activeSelf(), !build);
    EXPECT_EQ(f.object("Rbound_1").activeSelf(), !build);
    EXPECT_EQ(f.object("Rbound_2").activeSelf(), !build);
    auto& chooser = *CameraController::instance;
    EXPECT_EQ(chooser.playerFollowCam->priority(), build ? 10 : 11);
    EXPECT_EQ(chooser.companionFollowCam->priority(), build ? 11 : 10);
    auto* brain = f.w.findObjectOfType<Engine::CameraBrain>();
    EXPECT_EQ(brain->liveCamera(), build ? chooser.companionFollowCam : chooser.playerFollowCam);
    // Drops the start-up lines so that only the next three frames are counted.
    f.log.clear();
    f.frames(3);
    int rotationLines = 0;
    // Counts lines that open with a bracket and close with one. The prefix test comes first, so
    // back() is not reached for an empty line.
    for (const auto& l : f.log.texts()) rotationLines += l.rfind("(", 0) == 0 && l.back() == ')';
    EXPECT_EQ(rotationLines, build ? 3 : 0) << "build " << build;
    if (build) {
      EXPECT_TRUE(f.log.contains("(0.00000, 0.00000, 0.00000, 1.00000)"));
    }
  }
}

TEST(LevelFlow, InsertStartsTheAttemptAndKeepsTheMenu) {
  Flow f;
  // The key is down for exactly one frame and then released, so the start comes from a single
  // press and without the button's handler, which is what would hide the menu.
  f.w.input().setKey(Engine::Key::Insert, true);
  f.frames(1);
  f.w.input().setKey(Engine::Key::Insert, false);
  EXPECT_FALSE(f.player().isKinematic());
  EXPECT_TRUE(f.smoke().activeSelf());
  EXPECT_TRUE(f.menus().mainMenuObj->activeSelf());
}

TEST(LevelFlow, StartGameTwiceIsOneCall) {
  Flow f;
  GameManager::instance->StartGame();
  f.realSeconds(0.3);
  const Engine::Vector3 v = f.player().velocity(), p = f.player().position();
  // No frame runs between the two readings, so they can be compared exactly: any change in speed
  // or position would come from the second call itself.
  GameManager::instance->StartGame();
  EXPECT_EQ(f.player().velocity(), v);
  EXPECT_EQ(f.player().position(), p);
  EXPECT_FALSE(f.player().isKinematic());
  EXPECT_TRUE(f.smoke().activeSelf());
}

// The wait is counted in real time. At scale 0.5 a wait in scaled time would take 200 frames, and
// at 0 it would not end, yet each case must start on frame 100.
TEST(LevelFlow, ContinueRestartsTwoRealSecondsLaterWhateverTheTimeScale) {
  for (const float scale : {1.0f, 0.5f, 0.0f}) {
    Flow f;
    f.button("MainMenu", "StartButton").click();
    f.realSeconds(0.2);
    Ui_Manager::instance->ShowFailedMainu();
    // Kept only to compare addresses after the reload; the object behind it goes with the old
    // scene.
    GameManager* before = GameManager::instance;
    f.w.time().setTimeScale(scale);
    f.button("FailedUi", "ContinueButton").click();
    EXPECT_FALSE(f.menus().ContinueUi->activeSelf());
    EXPECT_FALSE(f.menus().FailedUi->activeSelf());
    f.frames(2);
    ASSERT_NE(GameManager::instance, nullptr);
    EXPECT_NE(GameManager::instance, before) << "the level was reloaded";
    EXPECT_EQ(f.levelBuilds, 2);
    EXPECT_TRUE(f.player().isKinematic()) << "frozen again after the reload";
    // With the two frames above this makes 99, or 1.98 s. The next frame is the hundredth, 2.00 s
    // after the press, and must release the player.
    f.frames(97);  // 1.98 s of real time after the press
    EXPECT_TRUE(f.player().isKinematic()) << "scale " << scale;
    f.frames(1);
    EXPECT_FALSE(f.player().isKinematic()) << "scale " << scale;
    EXPECT_FALSE(f.menus().mainMenuObj->activeSelf()) << "the menu is shown once per run";
  }
}

TEST(LevelFlow, BothContinueButtonsRestartAndEachPressSchedulesItsOwnStart) {
  Flow f;
  f.button("MainMenu", "StartButton").click();
  Ui_Manager::instance->ShowContinueMenu();
  f.button("ContinueUi", "ContinueButton").click();
  f.frames(100);
  EXPECT_FALSE(f.player().isKinematic());
  Ui_Manager::instance->ShowFailedMainu();
  f.button("FailedUi", "ContinueButton").click();
  f.frames(1);
  Ui_Manager::instance->ShowFailedMainu();
  f.button("FailedUi", "ContinueButton").click();
  // This is 100 frames after the first press but only 99 after the second, so the second press's
  // own start is not due yet. The first press's start survives the second reload and releases the
  // new player.
  f.frames(99);
  EXPECT_FALSE(f.player().isKinematic()) << "the first press's start";
  // One build at launch and one for each of the three presses.
  EXPECT_EQ(f.levelBuilds, 4);
}

// What the player sees of the screens: the one that came up last is drawn alone while it is up
// (the others stay up in the flow, only hidden from view), and a 2-1 countdown fills the wait
// between a continue press (or the pause menu's restart) and the next attempt.
TEST(LevelScreens, TheNewestScreenIsDrawnAloneAndACountdownBridgesTheRestart) {
  for (const bool byInsert : {true, false}) {
    SCOPED_TRACE(byInsert ? "started with Insert" : "started with the start button");
    Flow f;
    ASSERT_NE(f.menus().gameObject().getComponent<ScreenOrder>(), nullptr);
    ASSERT_NE(f.menus().gameObject().transform().find("Countdown"), nullptr);
    // The menu object persists across level loads, so this reference and the screen pointers below
    // stay good through the restart.
    const auto& order = *f.menus().gameObject().getComponent<ScreenOrder>();
    GameObject* menu = f.menus().mainMenuObj;
    GameObject* failed = f.menus().FailedUi;
    GameObject* countdown = &f.menus().gameObject().transform().find("Countdown")->gameObject();
    // Two separate states: activeSelf is what the flow has switched on, and the canvas group's
    // visible flag is whether it is shown. A covered screen has the first without the second.
    auto drawn = [](GameObject* s) {
      return s->activeSelf() && s->getComponent<Engine::CanvasGroup>()->visible;
    };
    auto count = [&] {
      return countdown->transform().find("Count")->gameObject().getComponent<Engine::Text>()->text();
    };
    EXPECT_EQ(order.front(), menu);
    if (byInsert) {
      f.w.input().setKey(Engine::Key::Insert, true);
      f.frames(1);
      f.w.input().setKey(Engine::Key::Insert, false);
      EXPECT_TRUE(drawn(menu)) << "Insert leaves the main menu up";
    } else {
      f.button("MainMenu", "StartButton").click();
    }
    f.frames(1);
    Ui_Manager::instance->ShowFailedMainu();
    f.frames(1);
    EXPECT_EQ(menu->activeSelf(), byInsert) << "the flow's screens are as they were";
    EXPECT_FALSE(drawn(menu));
    EXPECT_TRUE(drawn(failed));
    EXPECT_EQ(order.front(), failed);

    f.button("FailedUi", "ContinueButton").click();
    f.frames(1);
    EXPECT_EQ(order.front(), countdown);
    EXPECT_FALSE(drawn(menu));
    EXPECT_EQ(count(), "2");
    f.frames(48);  // 0.98 s after the press
    EXPECT_EQ(count(), "2");
    // The fiftieth frame since the press, 1.00 s, where the count turns from 2 to 1.
    f.frames(1);
    EXPECT_EQ(count(), "1");
    f.frames(50);  // 2 s: the attempt starts
    EXPECT_FALSE(f.player().isKinematic());
    EXPECT_FALSE(countdown->activeSelf());
    // The main menu is still up after an Insert start (the flow never hid it), so it is drawn
    // again; after the start button it stays hidden, as the flow has it.
    EXPECT_EQ(order.front(), byInsert ? menu : nullptr);

    // The pause menu's restart goes the same way, with no screen up before it.
    Ui_Manager::instance->OnContinueButtonPressed();
    f.frames(1);
    EXPECT_EQ(order.front(), countdown);
    EXPECT_EQ(count(), "2");
  }
}

// The manager's start switches the bot on, then needs the chooser, then freezes the player. With
// no chooser it ends at the second step with a logged error, so the player is loose although no
// attempt was started.
TEST(LevelFlow, WithoutTheCameraChooserTheStartStopsAfterTheBot) {
  Flow f({false, false});
  EXPECT_TRUE(f.object("bot").activeSelf());
  EXPECT_FALSE(f.player().isKinematic()) << "the freeze step never ran";
  EXPECT_TRUE(f.log.contains("configuration error in GameManager"));
  EXPECT_TRUE(f.log.contains("CameraController.instance"));
}

TEST(LevelFlow, ARestartWithNoLevelManagerReportsInsteadOfCrashing) {
  Flow f;
  // Replaces the level's builder before the restart, so the reload brings up a scene with no
  // GameManager while the delayed start is still pending.
  f.w.registerScene(1, "Broken", [](World& world) { world.createObject("Empty"); });
  Ui_Manager::instance->OnContinueButtonPressed();
  f.frames(2);
  EXPECT_EQ(GameManager::instance, nullptr) << "the old manager went with its scene";
  // Passes the 2 s mark, so the delayed start fires and finds no manager to call.
  f.realSeconds(2.1);
  EXPECT_TRUE(f.log.contains("configuration error in delayed call: missing reference: GameManager.instance"));
}

TEST(LevelFlow, AStartButtonWithNoLevelManagerIsLoggedAndTheFrameGoesOn) {
  Flow f({false, true, false});
  ASSERT_EQ(GameManager::instance, nullptr);
  // Clicked from inside a frame, as the viewer does while it draws the menus.
  Engine::Button& start = f.button("MainMenu", "StartButton");
  bool clicked = false;
  // The flag limits the click to the first of the three frames. The callback refers to locals of
  // this test, so the world must not be stepped once they are gone.
  f.w.onRender = [&] {
    if (!clicked) start.click();
    clicked = true;
  };
  EXPECT_NO_THROW(f.frames(3));
  // Three frames from Flow's constructor and three here: the failed click did not cut a frame
  // short.
  EXPECT_EQ(f.w.time().frameCount(), 6);
  EXPECT_FALSE(f.menus().mainMenuObj->activeSelf()) << "the step before the failure stays done";
  EXPECT_TRUE(f.log.contains(
      "configuration error in StartButton / Engine::Button.onClick Ui_Manager.OnStartButtonPressed: "
      "missing reference: GameManager.instance"));
}

}  // namespace

// The race panel, the lap timer, the camera modes and the pause and key menus, on the shipped
// road with real riders; the free ride's HUD.
#include <gtest/gtest.h>

#include <cmath>

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/ArcadePhysics.h"
#include "race/presentation/FollowCam.h"
#include "race/presentation/LapTimer.h"
#include "race/presentation/UIPanel.h"
#include "scenes/PlayMenus.h"
#include "scenes/PlayView.h"
#include "scenes/RaceHud.h"
#include "scenes/RaceScene.h"
#include "scenes/RideScene.h"
#include "scenes/RiderCamera.h"
#include "scenes/RiderView.h"

using namespace Engine;
using Ostrel::LapTimer;
using Ostrel::MotorcycleAgent;
using Ostrel::Scenes::CameraModes;

namespace {

Ostrel::Scenes::RaceSettings settings() {
  return Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath());
}

// Carries a rider along the road, `framesPerStep` frames each fixed step, upright and moving, so
// its tracking and its progress follow the road exactly.
template <class Rider>
void carry(World& world, Rider& a, int steps, int framesPerStep) {
  Rigidbody* rb = a.template getComponent<Rigidbody>();
  const Ostrel::Road& road = *a.road;
  int at = a.Info().Frame() ? a.Info().Frame()->Index() : 0;
  for (int s = 0; s < steps; ++s) {
    at += framesPerStep;
    const Ostrel::Frame& f = road.GetFrame(at % road.frameCount());
    rb->setPosition(f.Position() + f.Up() * 0.3f);
    rb->setRotation(f.Rotation());
    rb->setVelocity(f.Forward() * 12.0f);
    world.step();
  }
}

// The race view of one rider, ridden from the keys.
struct OneRiderRace : ::testing::Test {
  World world;
  Ostrel::Scenes::RaceScene scene;
  MotorcycleAgent* rider = nullptr;
  Ostrel::Scenes::RiderWatch watch;
  void SetUp() override {
    Ostrel::Scenes::RaceSceneOptions o;
    o.riders = 1;
    o.cones = false;
    o.behaviourType = Engine::Agents::BehaviourType::HeuristicOnly;
    scene = Ostrel::Scenes::BuildRaceScene(world, settings(), o);
    rider = scene.riders.at(0);
    // Keys act at every step, as when a person rides.
    rider->behaviour.decisionPeriod = 1;
    rider->behaviour.decisionOffset = 0;
    watch = Ostrel::Scenes::WatchRiders(world, scene.road, {rider}, "you");
    for (int i = 0; i < 3; ++i) world.step();
  }
};

}  // namespace

TEST_F(OneRiderRace, LapsAreTimedFromFullTurnsAndAResetVoidsTheLapUnderWay) {
  LapTimer& timer = *rider->getComponent<LapTimer>();
  const int frames = scene.road.road->frameCount();
  const int perStep = 6;
  const int stepsPerLap = (frames + perStep - 1) / perStep;
  carry(world, *rider, stepsPerLap - 2, perStep);
  EXPECT_EQ(timer.lapsDone(), 0);
  EXPECT_LT(timer.bestLap(), 0);
  carry(world, *rider, stepsPerLap + 10, perStep);
  EXPECT_EQ(timer.lapsDone(), 2);
  EXPECT_EQ(timer.currentLap(), 3);
  // One lap is stepsPerLap fixed steps (give or take the frame it crosses on).
  const double lap = stepsPerLap * static_cast<double>(world.time().fixedDeltaTime());
  EXPECT_NEAR(timer.lastLap(), lap, 0.05);
  EXPECT_LE(timer.bestLap(), timer.lastLap());
  EXPECT_GT(timer.lapTime(), 0.1);

  // R (a manual reset): back at the start, the lap under way starts again from zero.
  const double before = world.time().time();
  rider->ResetAgent(true);
  world.step();
  EXPECT_EQ(timer.currentLap(), 3);
  EXPECT_LT(timer.lapTime(), 0.05);
  EXPECT_NEAR(timer.lapProgress(), 0, 1e-3);
  EXPECT_EQ(timer.lastEnd(), MotorcycleAgent::EndCause::ManualReset);
  EXPECT_NEAR(timer.lastEndTime(), before, 0.05);
  EXPECT_EQ(timer.lapsDone(), 2);  // finished laps stay counted
}

TEST_F(OneRiderRace, RacePanelShowsLapPlaceNameAndDriverAndABackOnTrackMessage) {
  Ostrel::Scenes::RaceHudPanel& race = *watch.race;
  world.step();
  EXPECT_EQ(race.lap->text().rfind("LAP 1   0:00.", 0), 0u) << race.lap->text();
  EXPECT_EQ(race.best->text(), "BEST -:--.-");
  EXPECT_EQ(race.position->text(), "POS 1 / 1");
  EXPECT_EQ(race.name->text(), "Motorcycle 1");
  EXPECT_EQ(race.driver->text(), "you");
  EXPECT_EQ(race.message->text(), "");

  // Thrown far off the road: the episode ends as a disqualification and the rider is put back.
  Rigidbody* rb = rider->getComponent<Rigidbody>();
  rb->setPosition(rider->transform().position() + rider->transform().right() * 60.0f);
  for (int i = 0; i < 3; ++i) world.step();
  EXPECT_EQ(race.message->text(), "off the road \xe2\x80\x94 back on track");
  for (int i = 0; i < 200; ++i) world.step();  // 4 s
  EXPECT_EQ(race.message->text(), "");
}

// Three riders on the shipped road without cones.
Ostrel::Scenes::RaceScene threeRiders(World& world) {
  Ostrel::Scenes::RaceSceneOptions o;
  o.riders = 3;
  o.cones = false;
  return Ostrel::Scenes::BuildRaceScene(world, settings(), o);
}

TEST(RacePanel, PlaceFollowsTheRankerAndTheWatchedRider) {
  World world;
  auto scene = threeRiders(world);
  auto watch = Ostrel::Scenes::WatchRiders(world, scene.road, scene.riders, "autopilot (baseline)");
  for (int i = 0; i < 20; ++i) world.step();
  for (MotorcycleAgent* watched : scene.riders) {
    Ostrel::Scenes::FollowRider(*watch.camera, *watch.hud.panel, *watched);
    world.step();
    // Rank 0 is the last rider: place 3 of 3.
    EXPECT_EQ(watch.race->position->text(), "POS " + std::to_string(3 - watched->Rank) + " / 3");
    EXPECT_EQ(watch.race->name->text(), watched->gameObject().name());
  }
  std::vector<int> places;
  for (MotorcycleAgent* r : scene.riders) places.push_back(r->Rank);
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(watch.race->driver->text(), "autopilot (baseline)");
}

TEST(RacePanel, TheWatchStartsAtTheRiderAskedForAndTabGoesOnFromThere) {
  World world;
  auto scene = threeRiders(world);
  auto watch = Ostrel::Scenes::WatchRiders(world, scene.road, scene.riders, "autopilot (baseline)", 2);
  EXPECT_EQ(watch.camera->target, &scene.riders[2]->transform());
  EXPECT_EQ(watch.hud.panel->agent, scene.riders[2]);
  world.input().setKey(Key::Tab, true);
  world.step();
  watch.nextRider(world);
  EXPECT_EQ(watch.camera->target, &scene.riders[0]->transform());  // wraps round to the first
  // Every camera mode is found again by its name (the race command's --camera values).
  for (const std::string& name : CameraModes::ModeNames())
    EXPECT_STREQ(CameraModes::ModeName(CameraModes::ModeNamed(name)), name.c_str());
  EXPECT_THROW(CameraModes::ModeNamed("orbit"), std::invalid_argument);
}

TEST(RacePanel, LapTimesReadAsMinutesSecondsAndTenths) {
  const struct {
    double s;
    const char* text;
  } cases[] = {{0, "0:00.0"}, {62.34, "1:02.3"}, {59.96, "1:00.0"}, {3725.0, "62:05.0"}, {-1, "-:--.-"}};
  for (const auto& c : cases) EXPECT_EQ(Ostrel::Scenes::FormatLapTime(c.s), c.text) << c.s;
}

TEST_F(OneRiderRace, CameraKeyCyclesFollowChaseTracksideAndBack) {
  CameraModes& modes = *watch.cameraModes;
  Transform& cam = modes.transform();
  Transform& body = rider->transform();
  ASSERT_EQ(modes.mode(), CameraModes::Mode::Follow);
  auto press = [&](Key k) {
    world.input().setKey(k, true);
    world.step();
    world.input().setKey(k, false);
    world.step();
  };
  press(Key::F2);
  EXPECT_EQ(modes.mode(), CameraModes::Mode::Chase);
  EXPECT_FALSE(watch.camera->enabled());
  // Behind the rider's heading, above it, looking at it.
  const Vector3 back = cam.position() - body.position();
  EXPECT_LT(Vector3::dot(back, body.forward()), -4.0f);
  EXPECT_GT(back.y, 1.0f);
  EXPECT_GT(Vector3::dot(cam.forward(), (body.position() - cam.position()).normalized()), 0.95f);

  press(Key::F2);
  EXPECT_EQ(modes.mode(), CameraModes::Mode::Trackside);
  // Beside the road ahead of the rider, watching it come.
  const Vector3 ahead = cam.position() - body.position();
  EXPECT_GT(Vector3::dot(ahead, body.forward()), 20.0f);
  EXPECT_GT(Vector3::dot(cam.forward(), (body.position() - cam.position()).normalized()), 0.95f);

  press(Key::F2);
  EXPECT_EQ(modes.mode(), CameraModes::Mode::Follow);
  EXPECT_TRUE(watch.camera->enabled());
}

TEST(CameraModesTest, ChaseCameraStopsShortOfAWallBehindTheRider) {
  World world;
  GameObject& target = world.createObject("Rider");
  target.setLayer(Ostrel::GameLayer::Motorcycle);
  target.transform().setPosition({0, 0, 0});
  // A wall 3 m behind the rider, its near face at z = -3.
  GameObject& wall = world.createObject("Wall");
  wall.setLayer(Ostrel::GameLayer::Barrier);
  wall.transform().setPosition({0, 2, -3.5f});
  wall.addComponent<BoxCollider>().setSize({20, 6, 1});
  GameObject& camObj = world.createObject("Camera");
  auto& follow = camObj.addComponent<Ostrel::FollowCam>();
  follow.target = &target.transform();
  auto& modes = camObj.addComponent<CameraModes>();
  modes.follow = &follow;
  world.flushPending();
  modes.setMode(CameraModes::Mode::Chase);
  for (int i = 0; i < 5; ++i) world.step();
  const Vector3 c = camObj.transform().position();
  EXPECT_GT(c.z, -3.0f + modes.radius - 0.02f) << "inside the wall at z " << c.z;
  EXPECT_LT(c.z, -1.5f);  // still behind, as close to the wall as it may go
  // Without the wall it goes out to its full distance.
  world.destroy(wall);
  for (int i = 0; i < 200; ++i) world.step();
  EXPECT_NEAR(camObj.transform().position().z, -modes.chaseDistance, 0.1f);
}

TEST_F(OneRiderRace, PauseKeyStopsTheSimulationClockUntilResumed) {
  int restarts = 0;
  auto menus = Ostrel::Scenes::AddPlayMenus(world, "Ride", Ostrel::Scenes::RideKeys(), [&] { ++restarts; });
  world.step();
  auto tap = [&](Key k) {
    world.input().setKey(k, true);
    world.frame(0.02f);
    world.input().setKey(k, false);
    world.frame(0.02f);
  };
  tap(Key::Escape);
  ASSERT_TRUE(menus.pause->paused());
  EXPECT_TRUE(menus.pause->menu->activeSelf());
  const long steps = world.time().fixedStepCount();
  const double t = world.time().time();
  const Vector3 at = rider->transform().position();
  for (int i = 0; i < 50; ++i) world.frame(0.02f);
  EXPECT_EQ(world.time().fixedStepCount(), steps);
  EXPECT_EQ(world.time().time(), t);
  EXPECT_EQ(rider->transform().position(), at);
  EXPECT_GT(world.time().unscaledTime(), 1.0);  // real time goes on

  // Down, Enter: restart, which also resumes.
  tap(Key::DownArrow);
  EXPECT_EQ(menus.pause->selected(), 1);
  tap(Key::Enter);
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(menus.pause->paused());
  EXPECT_FALSE(menus.pause->menu->activeSelf());
  EXPECT_GT(world.time().fixedStepCount(), steps);

  // Esc twice: paused and resumed, the clock runs again at the old scale; Quit asks to stop.
  tap(Key::Escape);
  tap(Key::Escape);
  const long again = world.time().fixedStepCount();
  world.frame(0.02f);
  EXPECT_EQ(world.time().fixedStepCount(), again + 1);
  EXPECT_FALSE(world.quitRequested());
  tap(Key::Escape);
  menus.pause->items[2]->click();
  EXPECT_TRUE(world.quitRequested());
}

TEST_F(OneRiderRace, F1ShowsEveryKeyOfTheMode) {
  auto menus = Ostrel::Scenes::AddPlayMenus(world, "Ride", Ostrel::Scenes::RideKeys(), {});
  world.step();
  EXPECT_FALSE(menus.help->panel->activeSelf());
  world.input().setKey(Key::F1, true);
  world.step();
  world.input().setKey(Key::F1, false);
  EXPECT_TRUE(menus.help->panel->activeSelf());
  const Text* list = menus.help->panel->transform().find("Keys")->gameObject().getComponent<Text>();
  for (const char* key :
       {"W / Up", "S / Down", "Left Shift", "Space", "R", "F1", "F2", "F3", "Esc", "pad sticks"})
    EXPECT_NE(list->text().find(key), std::string::npos) << key;
  world.step();
  world.input().setKey(Key::F1, true);
  world.step();
  EXPECT_FALSE(menus.help->panel->activeSelf());
}

TEST(RideHud, AFreeRideCountsLapsAtTheStartLineWithNoCountdownAndNoFinish) {
  World world;
  Ostrel::Scenes::RideScene scene = Ostrel::Scenes::BuildRideScene(world, settings());
  Ostrel::Scenes::PlayWatch watch = Ostrel::Scenes::WatchPlay(world, scene, "", true, {}, {});
  Ostrel::Scenes::PlayHud& hud = *watch.hud;
  const Ostrel::RaceReferee& referee = *scene.referee;
  const Ostrel::RaceReferee::Standing& standing = referee.standing(scene.playerEntrant);
  const Vector3 start = scene.rider->transform().position();
  world.step();
  EXPECT_EQ(referee.state(), Ostrel::RaceReferee::State::Running) << "no countdown";
  EXPECT_EQ(hud.countdown->text(), "");
  EXPECT_EQ(hud.place->text(), "FREE RIDE");
  EXPECT_EQ(hud.gaps->text(), "");
  EXPECT_EQ(hud.lap->text(), "LAP 1   -:--.-") << "behind the line, no lap under way";
  // The telemetry bars of the collider view read the motorcycle's body.
  ASSERT_TRUE(hud.telemetry->activeSelf());
  EXPECT_EQ(hud.telemetry->getComponent<Ostrel::UIPanel>()->text->text().rfind("THROTTLE", 0), 0u);

  // The start line starts lap 1, the next crossing completes it.
  const int frames = scene.road.road->frameCount();
  const int perStep = 6;
  const int stepsPerLap = (frames + perStep - 1) / perStep;
  carry(world, *scene.rider, stepsPerLap + 10, perStep);
  EXPECT_EQ(standing.laps, 1);
  EXPECT_NEAR(standing.lastLap, static_cast<double>(frames) / perStep * world.time().fixedDeltaTime(), 0.05);
  EXPECT_EQ(hud.lap->text().rfind("LAP 2   0:00.", 0), 0u) << hud.lap->text();
  EXPECT_EQ(hud.best->text(), "BEST " + Ostrel::Scenes::FormatLapTime(standing.bestLap));

  // Lap after lap, never finished and never the results.
  carry(world, *scene.rider, 3 * stepsPerLap, perStep);
  EXPECT_EQ(standing.laps, 4);
  EXPECT_FALSE(standing.finished);
  EXPECT_EQ(referee.state(), Ostrel::RaceReferee::State::Running);
  EXPECT_FALSE(hud.results->activeSelf());
  EXPECT_EQ(hud.lap->text().rfind("LAP 5   ", 0), 0u) << hud.lap->text();

  // The pause menu's restart: back on the start, no lap counted, no countdown.
  Ostrel::Scenes::RestartPlay(scene);
  world.step();
  EXPECT_LT((scene.rider->transform().position() - start).magnitude(), 0.5f);
  EXPECT_EQ(standing.laps, 0);
  EXPECT_EQ(referee.state(), Ostrel::RaceReferee::State::Running);
  EXPECT_EQ(hud.countdown->text(), "");
  EXPECT_EQ(hud.lap->text(), "LAP 1   -:--.-");
}

// The trackside camera finds the player's motorcycle on the road too (it is no racing rider).
TEST(RideHud, TracksideCameraWaitsBesideTheRoadAheadOfThePlayer) {
  World world;
  Ostrel::Scenes::RideScene scene = Ostrel::Scenes::BuildRideScene(world, settings());
  Ostrel::Scenes::PlayWatch watch = Ostrel::Scenes::WatchPlay(world, scene, "", false, {}, {});
  world.step();
  for (int i = 0; i < 2; ++i) {
    world.input().setKey(Key::F2, true);
    world.step();
    world.input().setKey(Key::F2, false);
    world.step();
  }
  ASSERT_EQ(watch.cameraModes->mode(), CameraModes::Mode::Trackside);
  Transform& body = scene.rider->transform();
  const Vector3 ahead = watch.cameraModes->transform().position() - body.position();
  EXPECT_GT(Vector3::dot(ahead, body.forward()), 20.0f);
}

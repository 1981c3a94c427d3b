// The race a person rides in: the referee's laps, finish and end on a small loop with bodies the
// test moves itself; the player's rules and the riders' rejoining on the real race scene; the
// scripted driver riding through the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/agents/Academy.h"
#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/play/PlayerMotorcycle.h"
#include "race/play/RaceReferee.h"
#include "race/play/ScriptedDriver.h"
#include "race/track/TrackFixtures.h"
#include "scenes/PlayScene.h"
#include "scenes/PlayView.h"
#include "scenes/RaceScene.h"

namespace {

using namespace Engine;
using namespace Ostrel;
using Event = RaceReferee::EventType;

// A loop of 200 cross-sections (radius 100 m) and entrants that are bare objects the test moves
// along the road by their distance past the start line.
struct RefereeRig {
  World world{1};
  Road* road = nullptr;
  RaceReferee* referee = nullptr;
  std::vector<GameObject*> bodies;
  std::vector<long> placed;
  std::vector<double> at;  // m past the line, where each body is

  RefereeRig(int entrants, int laps, double finishWindow = 30) {
    GameObject& r = world.createObject("Road");
    road = &r.addComponent<Road>();
    road->vertexData = Ostrel::testing::toJson(Ostrel::testing::circleRoad(200));
    road->Initialize();
    GameObject& o = world.createObject("RaceReferee");
    referee = &o.addComponent<RaceReferee>();
    referee->road = road;
    referee->laps = laps;
    referee->finishWindow = finishWindow;
    referee->holdAcademy = false;
    placed.assign(static_cast<size_t>(entrants), 0);
    at.assign(static_cast<size_t>(entrants), -5.0);
    for (int i = 0; i < entrants; ++i) {
      GameObject& b = world.createObject("E" + std::to_string(i));
      bodies.push_back(&b);
      RaceReferee::Entrant e;
      e.name = b.name();
      e.body = &b.transform();
      long* count = &placed[static_cast<size_t>(i)];
      e.placements = [count] { return *count; };
      referee->AddEntrant(e);
      put(i, -5.0);
    }
    world.flushPending();
  }
  double lap() const { return referee->lapLength(); }
  // Puts body i `s` metres past the line along the centre line.
  void put(int i, double s) {
    at[static_cast<size_t>(i)] = s;
    const double spacing = 2.0 * road->GetFrame(0).Bounds().extents.z;
    const double L = spacing * road->frameCount();
    const double wrapped = std::fmod(std::fmod(s, L) + L, L);
    const int k = static_cast<int>(wrapped / spacing);
    const Frame& f = road->GetFrame(k);
    bodies[static_cast<size_t>(i)]->transform().setPosition(
        f.Position() + f.Forward() * static_cast<float>(wrapped - k * spacing));
  }
  void move(int i, double ds) { put(i, at[static_cast<size_t>(i)] + ds); }
  // Puts it there as a placement (an episode end, a recovery): not ridden there.
  void place(int i, double s) {
    ++placed[static_cast<size_t>(i)];
    put(i, s);
  }
  void throughCountdown() {
    while (referee->state() == RaceReferee::State::Countdown) world.step();
  }
  int count(Event type, int entrant = -1) const {
    int n = 0;
    for (const auto& e : referee->events())
      if (e.type == type && (entrant < 0 || e.entrant == entrant)) ++n;
    return n;
  }
};

TEST(RaceReferee, CountsALapOnlyForNewGroundCrossedForwards) {
  RefereeRig rig(3, 3);
  rig.throughCountdown();
  EXPECT_EQ(rig.count(Event::Countdown), 3);
  EXPECT_EQ(rig.count(Event::Go), 1);
  // 0 rides on; 1 crosses, backs over the line and crosses again; 2 is put across the line.
  for (int s = 0; s < 40; ++s) {
    rig.move(0, 0.4);
    rig.move(1, s < 20 ? 0.4 : (s < 30 ? -0.4 : 0.4));
    rig.world.step();
  }
  rig.place(2, 3.0);
  rig.move(0, 0.4);
  rig.world.step();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.referee->standing(i).laps, 0) << i;
  EXPECT_GE(rig.referee->standing(0).lapStart, 0) << "the grid crossing starts lap 1";
  const double firstStart = rig.referee->standing(1).lapStart;
  EXPECT_NEAR(firstStart, rig.referee->standing(0).lapStart, 1e-9) << "re-crossing is no new start";
  EXPECT_LT(rig.referee->standing(2).lapStart, 0) << "a placement across the line is no crossing";
  EXPECT_EQ(rig.count(Event::Lap), 0);

  // A whole lap at 20 m/s: one lap of the loop's length / 20 s, timed between the crossings.
  const int steps = static_cast<int>(rig.lap() / 0.4) + 2;
  for (int s = 0; s < steps; ++s) {
    rig.move(0, 0.4);
    rig.world.step();
  }
  EXPECT_EQ(rig.referee->standing(0).laps, 1);
  EXPECT_NEAR(rig.referee->standing(0).lastLap, rig.lap() / 20.0, 0.02);
  EXPECT_EQ(rig.count(Event::Lap, 0), 1);
}

TEST(RaceReferee, PlacesFinishersByTheirCrossingTimeAndEndsThirtySecondsAfterTheWinner) {
  RefereeRig rig(4, 1);
  rig.throughCountdown();
  // Onto lap 1 together.
  for (int s = 0; s < 20; ++s) {
    for (int i = 0; i < 4; ++i) rig.move(i, 0.4);
    rig.world.step();
  }
  // Just short of the finish: 1 and 2 cross it in the same step, 1 from further back; 3 is slow.
  rig.place(0, rig.lap() - 0.3);
  rig.place(1, rig.lap() - 0.5);
  rig.place(2, rig.lap() - 0.1);
  rig.place(3, 100);
  rig.world.step();
  rig.move(0, 0.5);
  rig.move(1, 0.6);
  rig.move(2, 0.5);
  rig.world.step();
  const auto& r = *rig.referee;
  ASSERT_TRUE(r.standing(0).finished && r.standing(1).finished && r.standing(2).finished);
  EXPECT_EQ(r.standing(2).finishPlace, 1) << "closest to the line reached it first";
  EXPECT_EQ(r.standing(0).finishPlace, 2);
  EXPECT_EQ(r.standing(1).finishPlace, 3);
  EXPECT_LT(r.standing(2).finishTime, r.standing(0).finishTime);
  EXPECT_EQ(r.state(), RaceReferee::State::Running);

  const double winner = r.standing(2).finishTime;
  while (r.state() == RaceReferee::State::Running) {
    rig.move(3, 0.1);
    rig.world.step();
  }
  EXPECT_NEAR(r.events().back().time, winner + 30, 1e-9);
  EXPECT_EQ(r.events().back().type, Event::End);
  EXPECT_EQ(r.Order(), (std::vector<int>{2, 0, 1, 3}));
  EXPECT_FALSE(r.standing(3).finished);
  const auto rows = Scenes::PlayResults(r);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().rider, "E3");
  EXPECT_LT(rows.back().totalTime, 0);
}

TEST(RaceReferee, ADeadHeatGoesToTheEntrantAheadOnTheGrid) {
  RefereeRig rig(2, 1);
  rig.throughCountdown();
  for (int s = 0; s < 20; ++s) {
    for (int i = 0; i < 2; ++i) rig.move(i, 0.4);
    rig.world.step();
  }
  for (int i = 0; i < 2; ++i) rig.place(i, rig.lap() - 0.2);
  rig.world.step();
  for (int i = 0; i < 2; ++i) rig.move(i, 0.4);
  rig.world.step();
  EXPECT_EQ(rig.referee->standing(0).finishPlace, 1);
  EXPECT_EQ(rig.referee->standing(1).finishPlace, 2);
  EXPECT_EQ(rig.referee->state(), RaceReferee::State::Ended) << "everyone finished";
}

// The race scene with the player and one rider on the shipped road.
struct PlayRig {
  World world{3};
  Scenes::RaceSettings settings = Scenes::RaceSettings::Load(Scenes::DefaultRaceSettingsPath());
  Scenes::PlayScene scene;
  explicit PlayRig(int riders = 2, Agents::BehaviourType riderType = Agents::BehaviourType::Default) {
    Scenes::PlayOptions o;
    o.riders = riders;
    o.laps = 1;
    o.cones = false;
    scene = Scenes::BuildPlayScene(world, settings, o);
    for (MotorcycleAgent* a : scene.riders) a->behaviour.behaviourType = riderType;
    Agents::Academy::Instance(world).setPolicy(
        "Rider", std::make_shared<const AutopilotPolicy>(Scenes::MakeAutopilot(settings)));
    world.flushPending();
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }
  void throughCountdown() {
    while (scene.referee->state() == RaceReferee::State::Countdown) world.step();
  }
  float deviation() { return scene.player->Info().Deviation(); }
};

TEST(PlayRules, TheFieldIsHeldThroughTheCountdownAndReleasedTogether) {
  PlayRig rig;
  const Vector3 start = rig.scene.player->transform().position();
  const Vector3 riderStart = rig.scene.riders[0]->transform().position();
  rig.steps(100);
  EXPECT_LT((rig.scene.player->transform().position() - start).magnitude(), 1e-3f);
  EXPECT_LT((rig.scene.riders[0]->transform().position() - riderStart).magnitude(), 1e-3f);
  EXPECT_EQ(rig.scene.riders[0]->idleStepCount(), 0) << "no action steps in the countdown";
  EXPECT_EQ(rig.scene.riders[0]->tally().decisions, 0);
  rig.throughCountdown();
  rig.steps(150);
  EXPECT_GT(rig.scene.riders[0]->tally().decisions, 0);
  EXPECT_GT((rig.scene.riders[0]->transform().position() - riderStart).magnitude(), 5.0f);
}

// Riders of the sight layout see the whole field, the player's motorcycle among it, and the
// autopilot rides their longer rows.
TEST(PlayRules, RidersOfTheSightLayoutSeeThePlayerToo) {
  World world{3};
  Scenes::RaceSettings settings = Scenes::RaceSettings::Load(Scenes::DefaultRaceSettingsPath());
  settings.agent.observationLayout = ObservationLayout::Sight;
  Scenes::PlayOptions o;
  o.riders = 3;
  o.laps = 1;
  o.cones = false;
  Scenes::PlayScene scene = Scenes::BuildPlayScene(world, settings, o);
  Agents::Academy::Instance(world).setPolicy(
      "Rider", std::make_shared<const AutopilotPolicy>(Scenes::MakeAutopilot(settings)));
  world.flushPending();
  world.step();
  for (MotorcycleAgent* a : scene.riders) {
    EXPECT_EQ(a->behaviour.observationSize, MotorcycleAgent::ObservationSize(4, ObservationLayout::Sight));
    EXPECT_EQ(a->rivals.size(), 3u);
    EXPECT_NE(std::find(a->rivals.begin(), a->rivals.end(), scene.player), a->rivals.end());
  }
  // With the player alone to look at, a rider on the grid sees it near.
  MotorcycleAgent& rider = *scene.riders[0];
  rider.rivals = {scene.player};
  const std::array<float, MotorcycleAgent::kSightValues> seen = rider.Sight();
  EXPECT_LT(std::min(seen[0], seen[3]), 0.0f) << "within half the range, ahead or behind";
  while (scene.referee->state() == RaceReferee::State::Countdown) world.step();
  for (int i = 0; i < 150; ++i) world.step();
  EXPECT_GT(rider.tally().decisions, 0);
  EXPECT_GT(rider.tally().distance, 5.0);
}

TEST(PlayRules, ThePlayerIsNeverMovedForStandingStillOrForRidingOnTheGrass) {
  PlayRig rig;
  rig.throughCountdown();
  PlayerMotorcycle& p = *rig.scene.player;
  // Longer than the riders' idle end, on the road and then three half widths off it.
  rig.steps(MotorcycleAgent::maxIdleSteps + 50);
  EXPECT_EQ(p.placements(), 0);
  const Frame& f = *p.Info().Frame();
  p.transform().setPositionAndRotation(
      f.Position() + f.Right() * (3.0f * f.Bounds().extents.x) + f.Up() * 0.3f, f.Rotation());
  rig.steps(MotorcycleAgent::maxIdleSteps + 50);
  EXPECT_EQ(p.placements(), 0);
  EXPECT_GT(std::fabs(rig.deviation()), 2.0f) << "left on the grass";
  // Beyond the barriers it is put back on the road.
  p.transform().setPosition(f.Position() + f.Right() * (f.Bounds().extents.x + p.barrierDistance + 3.0f));
  rig.steps(2);
  EXPECT_EQ(p.placements(), 1);
  EXPECT_LE(std::fabs(rig.deviation()), 1.0f);
}

TEST(PlayRules, AFallPutsThePlayerBackOnTheRoadAfterTwoSeconds) {
  PlayRig rig;
  rig.throughCountdown();
  PlayerMotorcycle& p = *rig.scene.player;
  p.Physics()->stabilize = 0;  // left to lie where it falls
  const Frame& f = *p.Info().Frame();
  p.transform().setPositionAndRotation(f.Position() + f.Up() * 0.5f,
                                       f.Rotation() * Quaternion::euler(0, 0, 90));
  const int perSecond = static_cast<int>(std::lround(1.0 / rig.world.time().fixedDeltaTime()));
  rig.steps(perSecond * 19 / 10);
  EXPECT_EQ(p.placements(), 0) << "not yet two seconds";
  rig.steps(perSecond * 3 / 10);
  EXPECT_EQ(p.placements(), 1);
  EXPECT_LT(Vector3::angle(p.transform().up(), f.Up()), 5.0f) << "upright again";
}

TEST(PlayRules, AStalledRiderRejoinsAtItsTrackedFrameAndTheRulesLeaveThePlayerAlone) {
  // The rider rides on its manual-control hook with no keys: it never moves and stalls.
  PlayRig rig(2, Agents::BehaviourType::HeuristicOnly);
  rig.throughCountdown();
  MotorcycleAgent& rider = *rig.scene.riders[0];
  const Vector3 playerAt = rig.scene.player->transform().position();
  rig.steps(MotorcycleAgent::maxIdleSteps + 20);
  EXPECT_EQ(rider.tally().endsBy(MotorcycleAgent::EndCause::Idle), 1);
  const Frame& f = *rider.Info().Frame();
  EXPECT_LT((rider.transform().position() - f.Position()).magnitude(), 1.5f)
      << "put back at its tracked frame";
  EXPECT_EQ(rig.scene.player->placements(), 0);
  EXPECT_LT((rig.scene.player->transform().position() - playerAt).magnitude(), 0.5f);
}

TEST(PlayRules, RestartPutsTheFieldBackOnItsGridAndTheRefereeBackAtTheCountdown) {
  PlayRig rig;
  const Vector3 playerGrid = rig.scene.player->transform().position();
  const Vector3 riderGrid = rig.scene.riders[0]->transform().position();
  rig.throughCountdown();
  rig.world.input().setAxis("Vertical", 1.0f);
  rig.steps(400);
  ASSERT_GT((rig.scene.player->transform().position() - playerGrid).magnitude(), 20.0f);
  Scenes::RestartPlay(rig.scene);
  rig.world.input().clearAxis("Vertical");
  rig.steps(1);
  EXPECT_EQ(rig.scene.referee->state(), RaceReferee::State::Countdown);
  EXPECT_EQ(rig.scene.referee->standing(rig.scene.playerEntrant).laps, 0);
  EXPECT_EQ(rig.scene.referee->events().size(), 1u) << "the countdown's first event only";
  EXPECT_LT((rig.scene.player->transform().position() - playerGrid).magnitude(), 0.05f);
  EXPECT_LT((rig.scene.riders[0]->transform().position() - riderGrid).magnitude(), 0.05f);
}

TEST(PlayRules, TheGridAndTheLapCountAreCheckedAgainstTheRoad) {
  World world(1);
  const auto settings = Scenes::RaceSettings::Load(Scenes::DefaultRaceSettingsPath());
  const int most = Scenes::MaxPlayRiders(settings, Road::ReadVertexDataFile(settings.roadPath()));
  const struct {
    int riders, slot, laps;
    Scenes::PlayOptionError::Option option;
  } cases[] = {{most + 1, 0, 1, Scenes::PlayOptionError::Option::Riders},
               {4, 5, 1, Scenes::PlayOptionError::Option::GridSlot},
               {4, 0, 0, Scenes::PlayOptionError::Option::Laps},
               {4, 0, Scenes::kMaxPlayLaps + 1, Scenes::PlayOptionError::Option::Laps}};
  for (const auto& c : cases) {
    Scenes::PlayOptions o;
    o.riders = c.riders;
    o.gridSlot = c.slot;
    o.laps = c.laps;
    try {
      Scenes::BuildPlayScene(world, settings, o);
      ADD_FAILURE() << c.riders << " riders, slot " << c.slot << ", " << c.laps << " laps";
    } catch (const Scenes::PlayOptionError& e) {
      EXPECT_EQ(e.option, c.option) << e.what();
    }
  }
}

TEST(ScriptedDriver, RidesThePlayerThroughTheInputAxes) {
  PlayRig rig(1);
  auto& driver = rig.scene.player->gameObject().addComponent<ScriptedDriver>();
  driver.player = rig.scene.player;
  driver.autopilot = Scenes::MakeAutopilot(rig.settings);
  rig.world.flushPending();
  rig.throughCountdown();
  Input& in = rig.world.input();
  float throttle = 0, steer = 0;
  for (int i = 0; i < 500; ++i) {
    rig.world.step();
    throttle = std::max(throttle, in.getAxis("Vertical"));
    steer = std::max(steer, std::fabs(in.getAxis("Horizontal")));
  }
  EXPECT_GT(throttle, 0.5f) << "throttle asked through the axis";
  EXPECT_GT(steer, 0.0f) << "steering asked through the axis";
  EXPECT_GT(rig.scene.referee->standing(rig.scene.playerEntrant).progress, 100.0);
  EXPECT_LE(std::fabs(rig.deviation()), 1.0f);
}

TEST(PlayerMotorcycle, KeysSteerLessAtSpeed) {
  PlayRig rig(1);
  PlayerMotorcycle& p = *rig.scene.player;
  Input& in = rig.world.input();
  in.setAxis("Horizontal", -1.0f);  // A held long enough for the axis to reach it
  std::array<float, 3> act{};
  p.Heuristic(act);
  EXPECT_FLOAT_EQ(act[2], -1.0f) << "at rest the bars turn fully";
  EXPECT_FLOAT_EQ(p.SteerScale(2 * p.fullSteerSpeed), 0.5f);
  EXPECT_FLOAT_EQ(p.SteerScale(100.0f), p.minSteerScale);
  // R puts it back on the road where it is, not at its grid slot.
  const Frame& f = *p.Info().Frame();
  p.transform().setPosition(f.Position() + f.Forward() * 0.5f + f.Up() * 0.3f);
  in.setKey(Key::R, true);
  rig.world.step();
  p.Heuristic(act);
  EXPECT_EQ(p.placements(), 1);
  EXPECT_LT((p.transform().position() - f.Position()).magnitude(), 2.0f);
}

// A keyboard player on the first bend of the shipped road, alone: W brings and keeps the bike at
// a set speed, then the bend's key is tapped, or held whenever the bike points outside the
// centre line ahead and let go when it points at it again. Each ride records the peak lean from
// the road's up, the time spent off the road and the largest |deviation|.
struct SteeringRide {
  float peakLean = 0;  // degrees
  float offRoadSeconds = 0;
  float maxDeviation = 0;
  bool steered = false;  // reached the speed and rode the keys through
};

// The road's signed turn from frame k to the next, degrees: positive bends to the right.
float RoadTurn(const Road& road, int k) {
  const Frame& a = road.GetFrame(k % road.frameCount());
  const Frame& b = road.GetFrame((k + 1) % road.frameCount());
  const float deg = Vector3::angle(a.Forward(), b.Forward());
  return Vector3::dot(b.Forward(), a.Right()) >= 0 ? deg : -deg;
}

// The angle from the bike's heading to the centre line a second ahead, degrees: positive to the
// right.
float AimError(const PlayerMotorcycle& p, const Road& road, float speed) {
  const Frame& f = *p.Info().Frame();
  const int ahead = std::max(8, static_cast<int>(speed / (2.0f * f.Bounds().extents.z)));
  const Vector3 to =
      road.GetFrame((f.Index() + ahead) % road.frameCount()).Position() - p.transform().position();
  const Vector3 fwd = p.transform().forward();
  const Vector3 side = Vector3::cross(f.Up(), fwd);
  return std::atan2(Vector3::dot(to, side), Vector3::dot(to, fwd)) * 57.29578f;
}

// Frames (ahead of `from`) to where the road, bending one way from there, stops bending.
int BendEnd(const Road& road, int from, bool right) {
  int k = 0;
  while ((RoadTurn(road, from + k) > 0) == right) ++k;
  return k;
}

// From the grid to `kph`, then a tap of `tapSeconds` (0: the key pressed when the centre line
// ahead is over 2 degrees to the bend's side, let go when it is straight ahead, until the bend
// ends), then riding on with no steering for `afterSeconds`.
SteeringRide RideFirstBend(PlayRig& rig, float kph, float tapSeconds, float afterSeconds = 3) {
  rig.throughCountdown();
  PlayerMotorcycle& p = *rig.scene.player;
  const Road& road = *p.road;
  Input& in = rig.world.input();
  const int n = road.frameCount();
  const int from = p.Info().Frame()->Index();
  const bool right = RoadTurn(road, from) > 0;
  const int bendEnd = BendEnd(road, from, right);
  const Key key = right ? Key::D : Key::A;
  const float target = kph / 3.6f;
  const float dt = rig.world.time().fixedDeltaTime();
  SteeringRide ride;
  bool steering = false;
  float held = 0, after = 0;
  for (int i = 0; i < 5000 && after < afterSeconds; ++i) {
    const float speed = p.Physics()->Velocity().magnitude();
    in.setKey(Key::W, speed < target);
    const int ahead = (p.Info().Frame()->Index() - from + n) % n;
    if (!steering && speed >= target - 0.3f) steering = ride.steered = true;
    if (steering) {
      if (tapSeconds > 0) {
        in.setKey(key, held < tapSeconds);
        if (held >= tapSeconds) after += dt;
      } else {
        const float lag = AimError(p, road, speed) * (right ? 1.0f : -1.0f);
        const bool down = ahead < bendEnd && (lag > 2.0f || (in.getKey(key) && lag > 0));
        in.setKey(key, down);
        if (ahead >= bendEnd) after += dt;
      }
      held += dt;
    }
    rig.world.step();
    if (!steering) continue;
    const float lean = Vector3::angle(p.transform().up(), p.Info().Frame()->Up());
    const float dev = std::fabs(rig.deviation());
    ride.peakLean = std::max(ride.peakLean, lean);
    ride.maxDeviation = std::max(ride.maxDeviation, dev);
    if (dev > 1.0f) ride.offRoadSeconds += dt;
  }
  return ride;
}

// A tap of the bend's key at 35 kph or the key held through the bend at 60 kph keeps the bike
// on the road, leaning well short of a fall.
TEST(PlayerSteering, AKeyboardRiderStaysOnTheRoadThroughTheFirstBend) {
  const struct { float kph, tapSeconds, leanBelow; } cases[] = {{35, 0.6f, 20}, {60, 0, 20}, {35, 0, 20}};
  for (const auto& c : cases) {
    PlayRig rig(1);
    const SteeringRide r = RideFirstBend(rig, c.kph, c.tapSeconds);
    const std::string what = std::to_string(c.kph) + " kph, key for " +
                             (c.tapSeconds > 0 ? std::to_string(c.tapSeconds) + " s" : "the bend");
    ASSERT_TRUE(r.steered) << what;
    EXPECT_LT(r.peakLean, c.leanBelow) << what;
    EXPECT_EQ(r.offRoadSeconds, 0.0f) << what << ": |deviation| up to " << r.maxDeviation;
  }
}

// The play scene lays its cones out when it is built (its grid needs the road's frames), before
// the view dresses the road: those cones are drawn as cones too, not as their colliders.
TEST(PlayView, ConesLaidOutBeforeTheViewAreDressedToo) {
  World world(3);
  const auto settings = Scenes::RaceSettings::Load(Scenes::DefaultRaceSettingsPath());
  Scenes::PlayOptions o;
  o.riders = 2;
  Scenes::PlayScene scene = Scenes::BuildPlayScene(world, settings, o);
  ASSERT_NE(scene.road.road->conesParent(), nullptr);
  const auto& cones = scene.road.road->conesParent()->transform().children();
  ASSERT_FALSE(cones.empty());
  Scenes::WatchPlay(world, scene, "", false, {}, {});
  for (Transform* c : cones)
    EXPECT_NE(c->gameObject().getComponent<MeshRenderer>(), nullptr) << c->gameObject().name();
}

}  // namespace

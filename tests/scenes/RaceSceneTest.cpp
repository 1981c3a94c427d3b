// The real race: the shipped road, cones and tuning from assets/race_settings.json, ridden by
// the autopilot baseline.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/agents/Academy.h"
#include "platform/agents/PolicyFile.h"
#include "platform/core/Assets.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceScene.h"
#include "wheel/VexaWheelComponent.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;

RaceSettings shippedSettings() { return RaceSettings::Load(Engine::Assets::path("race_settings.json")); }

struct Race {
  explicit Race(int riders, bool cones = true, uint64_t seed = 1, bool raceCraft = true) : world(seed) {
    RaceSceneOptions o;
    o.riders = riders;
    o.cones = cones;
    o.raceCraft = raceCraft;
    scene = BuildRaceScene(world, settings, o);
    Engine::Agents::Academy::Instance(world).setPolicy(o.behaviourName, pilot);
    world.flushPending();
  }
  RaceSettings settings = shippedSettings();
  std::shared_ptr<const AutopilotPolicy> pilot =
      std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings));
  Engine::World world;
  RaceScene scene;
};

int totalEnds(const MotorcycleAgent& a) {
  int n = 0;
  for (int e : a.tally().ends) n += e;
  return n;
}

// One lap with cones: no episode end, fast on straights, leaning into bends, always upright.
TEST(RaceScene, AutopilotRiderCompletesALapUprightAndLeaningIntoBends) {
  Race race(1);
  MotorcycleAgent& rider = *race.scene.riders[0];
  race.world.step();
  const float lap = LapLength(*race.scene.road.road);
  ASSERT_GT(lap, 1000.0f);
  float maxSpeed = 0, minUpright = 1;
  int bendSamples = 0, leaningIn = 0;
  double leanSum = 0;
  const int maxSteps = static_cast<int>(240.0f / race.world.time().fixedDeltaTime());
  int steps = 0;
  for (; steps < maxSteps && rider.tally().distance < lap; ++steps) {
    race.world.step();
    ArcadePhysics& body = *rider.Physics();
    const float speed = body.Velocity().magnitude();
    maxSpeed = std::max(maxSpeed, speed);
    minUpright = std::min(minUpright, body.Inclination3().y);
    const float steer = body.WheelF->NormSteer();
    if (speed > 8.0f && std::fabs(steer) > 0.15f) {
      ++bendSamples;
      // Right side raised (x > 0) is a lean to the left.
      const float lean = -body.Inclination3().x;
      if (lean * steer > 0) ++leaningIn;
      leanSum += std::asin(std::fabs(lean)) * 57.2958;
    }
  }
  std::printf(
      "lap %.0f m in %.1f s; max speed %.1f m/s; min uprightness %.3f; bend samples %d, leaning in %d, "
      "mean lean %.1f deg\n",
      rider.tally().distance, steps * 0.02, maxSpeed, minUpright, bendSamples, leaningIn,
      bendSamples ? leanSum / bendSamples : 0.0);
  EXPECT_GE(rider.tally().distance, lap);
  EXPECT_EQ(totalEnds(rider), 0);
  // The baseline rides as the riders' policy, by inference, and says it is a baseline.
  auto& academy = Engine::Agents::Academy::Instance(race.world);
  EXPECT_EQ(academy.resolvedKind(rider), Engine::Agents::PolicyKind::Inference);
  EXPECT_NE(academy.summary().find("1 agents (1 inference); policy autopilot (baseline)"), std::string::npos)
      << academy.summary();
  EXPECT_GE(maxSpeed, 15.0f);
  EXPECT_LE(maxSpeed, 25.0f);
  // Leans of up to about 50 degrees happen in the tightest bends; a fall reads near 0.
  EXPECT_GT(minUpright, 0.6f);
  ASSERT_GT(bendSamples, 50);
  EXPECT_GT(leaningIn, bendSamples * 8 / 10);
}

// A 0.1 m/s velocity-change push along the body's up axis at (0.3, 0.46, 0.6) on the shipped
// motorcycle (centre of mass at (0, 0.45, 0)) adds 0.1 m/s and r x F = (-0.060, 0, 0.030)
// rad/s in the body's axes, whatever its mass and inertia.
TEST(RaceScene, AVelocityChangePushOnTheShippedMotorcycleSpinsItByTheLeverArmAlone) {
  Race race(1);
  race.world.setGravity({});
  MotorcycleAgent& rider = *race.scene.riders[0];
  ArcadePhysics& body = *rider.Physics();
  Engine::Rigidbody& rb = *rider.getComponent<Engine::Rigidbody>();
  ASSERT_GT(rb.mass(), 100.0f);
  rb.setVelocity({});
  rb.setAngularVelocity({});
  const Engine::Transform& root = rider.transform();
  rb.addForceAtPosition(root.up() * 0.1f, root.transformPoint({0.3f, 0.46f, 0.6f}),
                        Engine::ForceMode::VelocityChange);
  const Engine::Vector3 spin = body.Localize(rb.angularVelocity());
  EXPECT_NEAR(spin.x, -0.060f, 1e-5f);
  EXPECT_NEAR(spin.y, 0.0f, 1e-5f);
  EXPECT_NEAR(spin.z, 0.030f, 1e-5f);
  const Engine::Vector3 v = body.Localize(rb.velocity());
  EXPECT_NEAR(v.y, 0.1f, 1e-5f);
}

// Every wheel value of a settings file reaches its wheel's component, each to its own field:
// each is given a value no other field has, on both wheels, and read back from the wheels built.
TEST(RaceScene, EveryWheelValueOfTheSettingsFileReachesItsWheel) {
  using W = VexaWheel::VexaWheelComponent;
  const std::pair<const char*, float W::*> fields[] = {
      {"wheelRadius", &W::wheelRadius},
      {"wheelMass", &W::wheelMass},
      {"suspensionLength", &W::suspensionLength},
      {"spring", &W::spring},
      {"damper", &W::damper},
      {"maxMotorTorque", &W::maxMotorTorque},
      {"rpmLimit", &W::rpmLimit},
      {"maxBrakeTorque", &W::maxBrakeTorque},
      {"maxSteerAngle", &W::maxSteerAngle},
      {"throttleResponse", &W::throttleResponse},
      {"steeringResponse", &W::steeringResponse},
      {"brakeResponse", &W::brakeResponse},
      {"forwardFrictionCoefficient", &W::forwardFrictionCoefficient},
      {"sideFrictionCoefficient", &W::sideFrictionCoefficient},
      {"surfaceFrictionCoefficient", &W::surfaceFrictionCoefficient},
  };
  // Within every field's range: front 1.01, 1.02, ..., rear 1.51, 1.52, ...
  auto given = [](int wheel, size_t i) {
    return 1.0f + 0.5f * static_cast<float>(wheel) + 0.01f * static_cast<float>(i + 1);
  };
  std::ifstream in(Engine::Assets::path("race_settings.json"));
  nlohmann::json j = nlohmann::json::parse(in);
  for (size_t i = 0; i < std::size(fields); ++i) {
    j["motorcycle"]["front"][fields[i].first] = given(0, i);
    j["motorcycle"]["rear"][fields[i].first] = given(1, i);
  }
  j["motorcycle"]["front"]["sweepType"] = "SPHERE";
  j["motorcycle"]["rear"]["sweepType"] = "CAPSULE";
  const RaceSettings s = RaceSettings::FromJson(j.dump(), "wheels.json");
  Engine::World world;
  const MotorcycleParts m = BuildMotorcycleBody(world, s.motorcycle, "Motorcycle");
  for (size_t i = 0; i < std::size(fields); ++i) {
    SCOPED_TRACE(fields[i].first);
    EXPECT_EQ(m.front->*fields[i].second, given(0, i));
    EXPECT_EQ(m.rear->*fields[i].second, given(1, i));
  }
  EXPECT_EQ(m.front->sweepType, VexaWheel::VexaWheelSweepType::SPHERE);
  EXPECT_EQ(m.rear->sweepType, VexaWheel::VexaWheelSweepType::CAPSULE);
}

// Two runs of one seed give the same summary, byte for byte.
TEST(RaceScene, SameSeedGivesTheSameReport) {
  auto run = [](uint64_t seed) {
    Race race(3, true, seed);
    for (int i = 0; i < 1500; ++i) race.world.step();
    RaceReport r = SummarizeRace(race.world, race.scene);
    r.policy = AutopilotPolicy::label;
    return RaceReportJson(r);
  };
  const std::string a = run(7), b = run(7);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, run(8));
}

// The race-craft watch only reads: without it every other figure of the report is the same. Its
// figures come after what was there, the race's once and each rider's in its row.
TEST(RaceScene, RaceCraftIsAddedToTheReportAndChangesNothingElse) {
  auto run = [](bool craft) {
    Race race(4, true, 3, craft);
    for (int i = 0; i < 1500; ++i) race.world.step();
    RaceReport r = SummarizeRace(race.world, race.scene);
    r.policy = AutopilotPolicy::label;
    return r;
  };
  const RaceReport with = run(true), without = run(false);
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(RaceReportJson(with));
  const std::vector<std::string> fields = {"passes", "riderContacts", "hitFromBehind", "sideBySide"};
  ASSERT_TRUE(j.contains("raceCraft"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : j["raceCraft"].items()) keys.push_back(key);
  EXPECT_EQ(keys, fields);
  int passes = 0, contacts = 0, hits = 0;
  for (auto& row : j["table"]) {
    for (const std::string& f : fields) ASSERT_TRUE(row.contains(f)) << f;
    passes += row["passes"].get<int>();
    contacts += row["riderContacts"].get<int>();
    hits += row["hitFromBehind"].get<int>();
    EXPECT_GE(row["sideBySide"].get<double>(), 0.0);
    EXPECT_LE(row["sideBySide"].get<double>(), 1.0);
    for (const std::string& f : fields) row.erase(f);
  }
  EXPECT_EQ(passes, j["raceCraft"]["passes"].get<int>());
  EXPECT_EQ(contacts, 2 * j["raceCraft"]["riderContacts"].get<int>()) << "a contact is in both riders' rows";
  EXPECT_EQ(hits, j["raceCraft"]["hitFromBehind"].get<int>());
  EXPECT_GT(contacts, 0) << "four riders in a line of 15 m touch within 30 s";
  j.erase("raceCraft");
  EXPECT_EQ(j.dump(2), RaceReportJson(without));
  EXPECT_NE(RaceReportTable(with).find("side-by-side"), std::string::npos);
  EXPECT_NE(RaceReportTable(with).find("Race craft: "), std::string::npos);
  EXPECT_EQ(RaceReportTable(without).find("Race craft: "), std::string::npos);
}

// With the start grid the field starts two abreast: slot k of rider k, the even slots on the
// inner side and the odd ones on the outer, rows 8 m apart from 4 m behind the line; a field
// reset puts it back on the grid behind the line it moves to.
TEST(RaceScene, AStartGridStartsTheFieldTwoAbreastAndAFieldResetPutsItBackThere) {
  Engine::World world(5);
  RaceSceneOptions o;
  o.riders = 5;
  o.raceCraft = false;
  o.startGrid = true;
  RaceScene scene = BuildRaceScene(world, shippedSettings(), o);
  world.flushPending();
  const Road& road = *scene.road.road;
  auto expectOnTheGrid = [&](const char* when) {
    SCOPED_TRACE(when);
    const Frame& line = road.GetFrame(road.InitAgentOffset);
    for (size_t k = 0; k < scene.riders.size(); ++k) {
      const Engine::Vector3 p = scene.riders[k]->transform().position();
      const Frame& at = road.NearestFrame(p);
      const double behind =
          road.ShorterWayRound(road.AlongRoad(line, line.Position()) - road.AlongRoad(at, p));
      EXPECT_NEAR(behind, 4.0 + 8.0 * static_cast<double>(k / 2), 2.0) << "rider " << k;
      const float lateral = at.LocalPosition(p).x;
      EXPECT_GT(k % 2 == 0 ? lateral : -lateral, 1.0f) << "rider " << k;
    }
  };
  expectOnTheGrid("at the start");
  for (int i = 0; i < 200; ++i) world.step();
  scene.ranker->RestartField();
  expectOnTheGrid("after a field reset");
  EXPECT_EQ(scene.riders[0]->tally().endsBy(MotorcycleAgent::EndCause::FieldReset), 1);
}

TEST(RaceScene, AStartGridTooShortForTheFieldIsRefusedNamingTheRoad) {
  const StartGrid grid;  // 4 m to the front row, rows 8 m apart, in a tenth of the lap
  struct Case {
    float lap;
    int riders;
    bool fits;
  };
  const Case cases[] = {{100, 2, true}, {100, 3, false}, {200, 6, true}, {200, 7, false}, {30, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lap << " m lap, " << c.riders << " riders");
    if (c.fits) {
      EXPECT_NO_THROW(CheckStartGrid(grid, "loop.json", c.lap, c.riders));
      continue;
    }
    try {
      CheckStartGrid(grid, "loop.json", c.lap, c.riders);
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("loop.json: its start grid takes at most"), std::string::npos)
          << e.what();
    }
  }
}

// Any road can be raced: the scene builds on the given file and the summary names it.
TEST(RaceScene, RacesOnTheGivenRoadAndNamesItInTheSummary) {
  const std::string file = Engine::Assets::path("roads/heldout_1.json");
  Engine::World world(2);
  const RaceSettings settings = shippedSettings();
  RaceSceneOptions o;
  o.riders = 2;
  o.roadFile = file;
  RaceScene scene = BuildRaceScene(world, settings, o);
  Engine::Agents::Academy::Instance(world).setPolicy(
      o.behaviourName, std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings)));
  world.flushPending();
  for (int i = 0; i < 1500; ++i) world.step();
  RaceReport r = SummarizeRace(world, scene);
  EXPECT_EQ(r.road, file);
  EXPECT_NEAR(r.lapLength, 2261, 1);
  EXPECT_NE(RaceReportJson(r).find("\"road\": \"" + file + "\""), std::string::npos);
  EXPECT_NE(RaceReportTable(r).find("Road: " + file), std::string::npos);
  // A policy named by a long path and its training run is shown whole, its line ended.
  r.policy = std::string(300, 'p') + " (PPO, train/rider.json)";
  EXPECT_NE(RaceReportTable(r).find(r.policy + ", seed "), std::string::npos);
  for (const RiderReport& row : r.table) {
    EXPECT_GT(row.distance, 400) << row.name;
    EXPECT_LT(row.offRoadShare, 0.05) << row.name;
  }
}

// A policy file of the riders' sizes drives them by inference; one of other sizes is refused.
TEST(RaceScene, APolicyFileOfTheRidersSizesDrivesThemByInference) {
  const std::string path = ::testing::TempDir() + "race_policy.safetensors";
  Engine::Agents::writePolicyFile(
      path, Engine::Agents::MlpPolicy::random(63, 3, {16}, Engine::Agents::Activation::Tanh, 3), "Rider");
  Engine::World world(1);
  RaceSceneOptions o;
  o.riders = 2;
  RaceScene scene = BuildRaceScene(world, shippedSettings(), o);
  auto& academy = Engine::Agents::Academy::Instance(world);
  academy.setPolicy("Rider", std::make_shared<const Engine::Agents::MlpPolicy>(Engine::Agents::readPolicyFile(
                                 path, Engine::Agents::PolicyExpectation{"Rider", 63, 3})));
  world.flushPending();
  for (int i = 0; i < 50; ++i) world.step();
  EXPECT_EQ(academy.resolvedKind(*scene.riders[0]), Engine::Agents::PolicyKind::Inference);
  EXPECT_EQ(scene.riders[0]->tally().decisions, 10);

  const std::string wrong = ::testing::TempDir() + "race_policy_51.safetensors";
  Engine::Agents::writePolicyFile(
      wrong, Engine::Agents::MlpPolicy::random(51, 3, {16}, Engine::Agents::Activation::Tanh, 3));
  EXPECT_THROW(Engine::Agents::readPolicyFile(wrong, Engine::Agents::PolicyExpectation{"Rider", 63, 3}),
               std::exception);
}

}  // namespace

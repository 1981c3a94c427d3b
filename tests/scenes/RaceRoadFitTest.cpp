// What the race depends on in its road, checked when the scene loads: a loop that faces down,
// a look-ahead past the road, or a field that overflows the ranker's spread limit is refused
// before anything is built; a large field starts closer together and races.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/agents/Academy.h"
#include "platform/core/Assets.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/track/TrackFixtures.h"
#include "scenes/RaceRoadFit.h"
#include "scenes/RaceScene.h"
#include "scenes/RideScene.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Scenes;

const std::string kDefaultRoad = Engine::Assets::path("roads/default_road.json");  // 1680 frames of 1.5 m

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RaceSettings shipped() { return RaceSettings::Load(Engine::Assets::path("race_settings.json")); }

// The default road listed the other way round: an anticlockwise loop.
std::string reversedDefaultRoad() {
  Road::VertexData d = Road::VertexData::FromJson(fileText(kDefaultRoad), kDefaultRoad);
  std::reverse(d.innerVertices.begin(), d.innerVertices.end());
  std::reverse(d.outerVertices.begin(), d.outerVertices.end());
  return Ostrel::testing::toJson(d);
}

std::string writeTemp(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string messageOf(const std::string& text, const std::string& file, const RaceSettings& s, int riders) {
  try {
    FitRaceToRoad(text, file, s, riders);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(RaceRoadFit, RoadsThatFaceDownAreRefusedAndHillyOnesAccepted) {
  // A circle with 8 m hills three times round: grades near 25 %, every frame still faces up.
  Road::VertexData hilly = Ostrel::testing::circleRoad(400);
  for (size_t i = 0; i < hilly.innerVertices.size(); ++i) {
    const float y = 8.0f * std::sin(3.0f * 2.0f * Engine::Mathf::PI * static_cast<float>(i) / 400.0f);
    hilly.innerVertices[i].y = hilly.outerVertices[i].y = y;
  }
  // One cross-section of the square loop listed outer edge first: that frame faces down.
  Road::VertexData folded = Ostrel::testing::squareRoad();
  std::swap(folded.innerVertices[5], folded.outerVertices[5]);

  struct Case {
    const char* what;
    std::string text;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"the default road", fileText(kDefaultRoad), ""},
      {"a hilly circle", Ostrel::testing::toJson(hilly), ""},
      {"the default road reversed", reversedDefaultRoad(),
       "every frame's Up points down: the loop runs anticlockwise seen from above"},
      {"the square loop reversed", Ostrel::testing::toJson(Ostrel::testing::squareRoad(true)),
       "Reverse the order of both innerVertices and outerVertices"},
      {"one cross-section reversed", Ostrel::testing::toJson(folded),
       "1 of 40 frames face down (the first is frame 5, Up.y = -1.000)"},
  };
  RaceSettings s = shipped();
  s.agent.lookAhead = {5};  // the square loop has only 40 frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = messageOf(c.text, "road.json", s, 1);
    if (*c.message == 0) {
      EXPECT_EQ(m, "");
    } else {
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
      EXPECT_EQ(m.rfind("road vertex data \"road.json\": ", 0), 0u) << m;
    }
  }
}

TEST(RaceRoadFit, RaceAndRideLoadersRefuseAReversedRoadBeforeBuildingAnything) {
  const std::string path = writeTemp("reversed_road.json", reversedDefaultRoad());
  {
    Engine::World world;
    RaceSceneOptions o;
    o.roadFile = path;
    EXPECT_THROW(BuildRaceScene(world, shipped(), o), RoadDataError);
    EXPECT_TRUE(world.objects().empty());
  }
  Engine::World world;
  try {
    BuildRideScene(world, shipped(), path);
    ADD_FAILURE() << "accepted";
  } catch (const RoadDataError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_TRUE(world.objects().empty());
}

TEST(RaceRoadFit, TheFieldFitsHalfTheSpreadLimitOrIsRefused) {
  struct Case {
    const char* what;
    int riders;
    int agentSpacing;
    int checkSpacingInterval;
    std::vector<int> lookAhead;
    int spacing;          // chosen spacing, when accepted
    const char* message;  // part of the refusal, else empty
  };
  // The default road: 70 frames are 15 degrees, half the shipped 30; riders 2 frames apart.
  const Case cases[] = {
      {"the shipped field", 8, 10, 60, {5, 12, 25, 45}, 10, ""},
      {"16 riders start closer", 16, 10, 60, {5}, 4, ""},
      {"36 riders, 2 frames apart", 36, 10, 60, {5}, 2, ""},
      {"37 riders do not fit", 37, 10, 60, {5}, 0, "37 riders do not fit on road \"road.json\""},
      {"64 riders do not fit", 64, 10, 60, {5}, 0, "at most 36 riders race on this road"},
      {"64 riders without spread checks", 64, 10, 0, {5}, 10, ""},
      {"a spacing past the road, one rider", 1, 5000, 60, {5}, 70, ""},
      {"a spacing past the road, 8 riders", 8, 5000, 60, {5}, 10, ""},
      {"riders 1.5 m apart", 2, 1, 60, {5}, 0, "road.AgentSpacing: 1 frame is 1.5 m on road \"road.json\""},
      {"look-ahead half the road", 8, 10, 60, {5, 840, -840}, 10, ""},
      {"look-ahead past half the road",
       8,
       10,
       60,
       {5, 841},
       0,
       "agent.lookAhead[1]: 841 frames reaches past"},
      {"look-ahead behind past half", 8, 10, 60, {-900}, 0, "agent.lookAhead[0]: -900 frames"},
  };
  const std::string text = fileText(kDefaultRoad);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaceSettings s = shipped();
    s.source = "race.json";
    s.road.AgentSpacing = c.agentSpacing;
    s.ranker.checkSpacingInterval = c.checkSpacingInterval;
    s.agent.lookAhead = c.lookAhead;
    if (*c.message == 0) {
      RaceRoadFit fit;
      ASSERT_NO_THROW(fit = FitRaceToRoad(text, "road.json", s, c.riders));
      EXPECT_EQ(fit.agentSpacing, c.spacing);
      EXPECT_EQ(fit.frames, 1680);
      // The start field spans at most half the limit whenever the ranker checks the spread.
      if (c.checkSpacingInterval > 0) {
        EXPECT_LE((c.riders - 1) * fit.agentSpacing * 360.0 / 1680, s.ranker.maxSpacingDegrees / 2 + 1e-3);
      }
    } else {
      const std::string m = messageOf(text, "road.json", s, c.riders);
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
      EXPECT_EQ(m.rfind("race.json: ", 0), 0u) << m;
    }
  }
}

// Every committed road takes the shipped field.
TEST(RaceRoadFit, EveryCommittedRoadTakesTheShippedField) {
  for (const auto& e : std::filesystem::directory_iterator(Engine::Assets::path("roads"))) {
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().string());
    const RaceRoadFit fit = FitRaceToRoad(fileText(e.path().string()), e.path().string(), shipped(), 8);
    EXPECT_GE(fit.maxRiders, 8);
    EXPECT_GE(fit.agentSpacing, 2);
  }
}

// 16 riders with the shipped spacing would start over 32 degrees apart and be reset at every
// spread check; started closer, they race.
TEST(RaceRoadFit, SixteenRidersRaceWithoutAFieldReset) {
  Engine::World world(1);
  const RaceSettings settings = shipped();
  RaceSceneOptions o;
  o.riders = 16;
  RaceScene scene = BuildRaceScene(world, settings, o);
  Engine::Agents::Academy::Instance(world).setPolicy(
      o.behaviourName, std::make_shared<const AutopilotPolicy>(MakeAutopilot(settings)));
  world.flushPending();
  for (int i = 0; i < 1500; ++i) world.step();
  const RaceReport r = SummarizeRace(world, scene);
  EXPECT_EQ(r.agentSpacing, 4);
  EXPECT_EQ(r.fieldResets, 0);
  for (const RiderReport& row : r.table) EXPECT_GT(row.distance, 400) << row.name;
}

}  // namespace

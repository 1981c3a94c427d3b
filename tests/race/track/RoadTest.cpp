/*
 * Checks how a road turns vertex data into a closed loop of frames and how a vehicle's place on
 * that loop is tracked. Initialize reads the JSON text, and the queries work only once it has
 * succeeded. Each frame sits midway between an inner and an outer vertex, looks at the next frame,
 * and converts between its own space and the world. UpdateInfo searches from the frame already
 * held in a VehicleInfo, so a record needs a starting frame first; it then yields deviation,
 * heading angle and the off-road and disqualified flags.
 */
#include "platform/core/Assets.h"
#include "race/track/Road.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "race/track/TrackFixtures.h"

namespace Ostrel {
namespace {

using Engine::Quaternion;
using Engine::Vector3;
using testing::near;

struct RoadFixture : ::testing::Test {
  Engine::World world;
  // Returns the road unbuilt, so that a test can still change its text or its transform before
  // calling Initialize. The reference stays usable because the world owns the object.
  Road& makeRoad(const Road::VertexData& d, const Vector3& position = {}) {
    Engine::GameObject& obj = world.createObject("Road");
    obj.transform().setPosition(position);
    Road& road = obj.addComponent<Road>();
    road.vertexData = testing::toJson(d);
    road.vertexDataName = "test road";
    return road;
  }
};

// --- frames ---

TEST_F(RoadFixture, FramesSitOnTheCentreLine) {
  const auto d = testing::squareRoad();
  // An origin away from zero shows that the object's position is added to the vertices, which are
  // relative to it.
  const Vector3 origin{100, 5, -30};
  Road& road = makeRoad(d, origin);
  EXPECT_FALSE(road.isBuilt());
  road.Initialize();
  ASSERT_TRUE(road.isBuilt());
  ASSERT_EQ(road.frameCount(), 40);
  // One lap of frames counts as 360 degrees: 360 / 40 = 9.
  EXPECT_FLOAT_EQ(road.Index2Deg(), 9.0f);
  EXPECT_EQ(road.Spline().Count(), 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(road.GetFrame(i).Index(), i);
    EXPECT_TRUE(near(road.GetFrame(i).Position(), origin + (d.innerVertices[i] + d.outerVertices[i]) * 0.5f));
  }
}

// Only the object's position counts. The comparison is exact, so rotation and scale must not enter
// the calculation at all, not even as a rounding difference.
TEST_F(RoadFixture, RotatingOrScalingTheRoadObjectChangesNothing) {
  const auto d = testing::circleRoad(60);
  Road& plain = makeRoad(d, {3, 0, 4});
  Road& turned = makeRoad(d, {3, 0, 4});
  turned.transform().setRotation(Quaternion::euler(10, 70, 5));
  turned.transform().setLocalScale({2, 3, 4});
  plain.Initialize();
  turned.Initialize();
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(plain.GetFrame(i).Position(), turned.GetFrame(i).Position());
    EXPECT_EQ(plain.GetFrame(i).Up(), turned.GetFrame(i).Up());
  }
}

// Comparing addresses proves that a wrapped index reaches the same frame and not an equal copy.
// Below zero just one lap is added: -40 becomes 0, but -41 would still be negative and is refused.
TEST_F(RoadFixture, GetFrameWraps) {
  Road& road = makeRoad(testing::squareRoad());
  road.Initialize();
  EXPECT_EQ(&road.GetFrame(-1), &road.GetFrame(39));
  EXPECT_EQ(&road.GetFrame(40), &road.GetFrame(0));
  EXPECT_EQ(&road.GetFrame(45), &road.GetFrame(5));
  EXPECT_EQ(&road.GetFrame(-40), &road.GetFrame(0));
  EXPECT_THROW(road.GetFrame(-41), Engine::ConfigError);
}

// Along the 80 m square from frame 35: 2 m a frame, round the corner at frame 0 to 80 m.
TEST_F(RoadFixture, DistancesRunRoundTheLoopFromTheGivenFrame) {
  Road& road = makeRoad(testing::squareRoad());
  road.Initialize();
  const std::vector<double> d = road.DistancesFrom(35);
  // There is one entry more than there are frames: the first is 0 for the starting frame itself
  // and the last is the full lap of 80 m back to it.
  ASSERT_EQ(d.size(), 41u);
  for (size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(d[k], 2.0 * static_cast<double>(k), 1e-4) << k;
}

// Initialize is left out on purpose. Each of these calls needs frames and must report a
// configuration error when there are none.
TEST_F(RoadFixture, UnbuiltRoadRefusesQueriesWithoutCrashing) {
  Road& road = makeRoad(testing::squareRoad());
  VehicleInfo info;
  EXPECT_THROW(road.DistancesFrom(0), Engine::ConfigError);
  EXPECT_THROW(road.GetFrame(0), Engine::ConfigError);
  EXPECT_THROW(road.UpdateInfo(info), Engine::ConfigError);
  EXPECT_THROW(road.OnReset(), Engine::ConfigError);
}

TEST_F(RoadFixture, LastFrameLooksAtFrameZero) {
  Road& road = makeRoad(testing::squareRoad());
  road.Initialize();
  const Frame& last = road.GetFrame(39);
  const Vector3 delta = road.GetFrame(0).Position() - last.Position();
  EXPECT_TRUE(near(last.Forward(), delta.normalized(), 1e-6f));
  // The half length is half the way to the next frame, and the box is centred on the frame's own
  // position, so it reaches equally far back and ahead. It has no height.
  EXPECT_FLOAT_EQ(last.Bounds().extents.z, delta.magnitude() / 2);
  EXPECT_FLOAT_EQ(last.Bounds().extents.y, 0);
  EXPECT_EQ(last.Bounds().center, last.Position());
}

TEST_F(RoadFixture, AxesForBothVertexOrders) {
  for (bool reversed : {false, true}) {
    const auto d = testing::squareRoad(reversed);
    Road& road = makeRoad(d);
    road.Initialize();
    for (int i = 0; i < road.frameCount(); ++i) {
      const Frame& f = road.GetFrame(i);
      // Up is up for a clockwise loop (inner edge on the right), down for the opposite order;
      // Right points at the inner edge either way.
      EXPECT_NEAR(f.Up().y, reversed ? -1.0f : 1.0f, 1e-5f) << i;
      // Only the sign is tested, since a cross-section at a corner need not be at right angles to
      // the frame's forward direction.
      EXPECT_GT(Vector3::dot(f.Right(), d.innerVertices[i] - f.Position()), 0) << i;
      EXPECT_NEAR(f.Right().magnitude(), 1, 1e-6f);
      EXPECT_NEAR(Vector3::dot(f.Up(), f.Forward()), 0, 1e-6f);
      // The rotation carries +z to Forward and +y to Up; the matrix is that rotation at Position.
      EXPECT_TRUE(near(f.Rotation() * Vector3::forward(), f.Forward(), 1e-5f));
      EXPECT_TRUE(near(f.Rotation() * Vector3::up(), f.Up(), 1e-5f));
      EXPECT_TRUE(near(f.Matrix().getPosition(), f.Position(), 0));
    }
  }
}

TEST_F(RoadFixture, EdgesOfASquareCrossSectionInWorldSpace) {
  const auto d = testing::squareRoad();
  const Vector3 origin{7, 2, -1};
  Road& road = makeRoad(d, origin);
  road.Initialize();
  // These frames lie on the straight sides: with 2 m a frame and 20 m a side, the corners fall on
  // 0, 10, 20 and 30. There the cross-section is square to the road, so local x = +5 and -5 land
  // exactly on the inner and outer vertices.
  for (int i : {1, 5, 9, 13, 25, 38}) {
    const Frame& f = road.GetFrame(i);
    const float e = f.Bounds().extents.x;
    EXPECT_FLOAT_EQ(e, 5.0f);
    EXPECT_TRUE(near(f.WorldPosition({e, 0, 0}), origin + d.innerVertices[i])) << i;
    EXPECT_TRUE(near(f.WorldPosition({-e, 0, 0}), origin + d.outerVertices[i])) << i;
  }
}

TEST_F(RoadFixture, LocalAndWorldPositionsRoundTrip) {
  Road& road = makeRoad(testing::circleRoad(50), {12, -3, 40});
  road.Initialize();
  // The fixed seed makes a failure repeatable. The points reach 30 m out, well beyond the road's
  // edges, because the conversion must also hold for vehicles that have left it.
  Engine::Random rnd(7);
  for (int i = 0; i < 50; ++i) {
    const Frame& f = road.GetFrame(i);
    const Vector3 p{rnd.range(-30.0f, 30.0f), rnd.range(-5.0f, 5.0f), rnd.range(-30.0f, 30.0f)};
    EXPECT_TRUE(near(f.LocalPosition(f.WorldPosition(p)), p, 1e-4f));
    EXPECT_TRUE(near(f.WorldPosition(f.LocalPosition(p)), p, 1e-4f));
  }
}

// Vehicle records keep pointers to frames, so rebuilding a finished road would leave them
// dangling. New text is therefore ignored once the road is built.
TEST_F(RoadFixture, SecondInitializeChangesNothing) {
  Road& road = makeRoad(testing::squareRoad());
  road.Initialize();
  const Frame* first = &road.GetFrame(0);
  road.vertexData = testing::toJson(testing::circleRoad(30));
  road.Initialize();
  EXPECT_EQ(&road.GetFrame(0), first);
  EXPECT_EQ(road.frameCount(), 40);
}

// --- bad vertex data ---

std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
  // The searched text must occur in the string: otherwise find returns npos and replace throws
  // std::out_of_range, which stops a test whose sample data has changed shape.
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST_F(RoadFixture, BadVertexDataGivesOneClearErrorAndLeavesTheRoadUnbuilt) {
  auto square = testing::squareRoad();
  auto coincident = square;
  // Both edges are copied, so sections 3 and 4 share a centre and there is no direction from one
  // to the next.
  coincident.innerVertices[4] = coincident.innerVertices[3];
  coincident.outerVertices[4] = coincident.outerVertices[3];
  auto zeroWidth = square;
  zeroWidth.outerVertices[6] = zeroWidth.innerVertices[6];
  auto seamRepeat = square;
  // The loop closes by itself from the last section to the first. Repeating the first section at
  // the end therefore gives two equal centres across the seam.
  seamRepeat.innerVertices[39] = seamRepeat.innerVertices[0];
  seamRepeat.outerVertices[39] = seamRepeat.outerVertices[0];
  auto alongRoad = square;  // cross-section 3 turned to lie along the road
  // The centre stays at (0, 0, 6), where section 3 belongs, so the centre check passes and only
  // the direction of the cross-section is wrong.
  alongRoad.innerVertices[3] = {0, 0, 11};
  alongRoad.outerVertices[3] = {0, 0, 1};
  auto shortOuter = square;
  shortOuter.outerVertices.resize(39);
  auto few = testing::circleRoad(9);
  auto empty = Road::VertexData{};
  const std::string good = testing::toJson(square);

  // Each entry in mentions must appear in the message. Several texts put a bad value in front and
  // move the old number to an unused key "w", which keeps the JSON well formed. The two large
  // numbers fail at different stages: 1e39 fits a double but not a float, while 1e400 is already
  // refused by the parser.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> mentions;
  } cases[] = {
      {"not JSON", "{\"innerVertices\": [", {"not valid JSON", "line 1"}},
      {"not an object", "[1, 2]", {"not a JSON object"}},
      {"missing inner", "{\"outerVertices\": []}", {"missing array \"innerVertices\""}},
      {"missing outer", replaceFirst(good, "outerVertices", "outer"), {"missing array \"outerVertices\""}},
      {"inner not an array",
       "{\"innerVertices\": 3, \"outerVertices\": []}",
       {"\"innerVertices\" is not an array"}},
      {"vertex not an object",
       replaceFirst(good, "{\"x\"", "7,{\"x\""),
       {"innerVertices[0]", "not an object"}},
      {"missing member", replaceFirst(good, "\"y\"", "\"Y\""), {"innerVertices[0]", "no \"y\""}},
      {"text number",
       replaceFirst(good, "\"z\":", "\"z\":\"1\",\"w\":"),
       {"innerVertices[0].z", "not a number"}},
      {"too large for a float",
       replaceFirst(good, "\"x\":", "\"x\":1e39,\"w\":"),
       {"innerVertices[0].x", "finite"}},
      {"overflowing number", replaceFirst(good, "\"x\":", "\"x\":1e400,\"w\":"), {"not valid JSON", "1e400"}},
      {"outer shorter", testing::toJson(shortOuter), {"outerVertices has 39", "40"}},
      {"fewer than ten", testing::toJson(few), {"9 cross-sections", "at least 10"}},
      {"empty", testing::toJson(empty), {"0 cross-sections"}},
      {"coincident centres", testing::toJson(coincident), {"cross-sections 3 and 4", "same centre point"}},
      {"repeat across the seam",
       testing::toJson(seamRepeat),
       {"cross-sections 39 and 0", "same centre point"}},
      {"zero width", testing::toJson(zeroWidth), {"innerVertices[6]", "outerVertices[6]", "zero road width"}},
      {"along the road", testing::toJson(alongRoad), {"cross-section 3", "along the road"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Road& road = makeRoad({});
    road.vertexData = c.text;
    road.vertexDataName = "roads/bad.json";
    try {
      road.Initialize();
      ADD_FAILURE() << "no error";
    } catch (const RoadDataError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("\"roads/bad.json\""), std::string::npos) << what;
      for (const auto& m : c.mentions)
        EXPECT_NE(what.find(m), std::string::npos) << what << "\n  lacks: " << m;
    }
    // A failed build must leave no frames and no spline points behind, or later queries could run
    // on half a road.
    EXPECT_FALSE(road.isBuilt());
    EXPECT_EQ(road.frameCount(), 0);
    EXPECT_EQ(road.Spline().Count(), 0);
    // A later Initialize tries again and succeeds once the data is good.
    road.vertexData = good;
    road.Initialize();
    EXPECT_TRUE(road.isBuilt());
  }
}

TEST_F(RoadFixture, ExtraOuterVerticesAndOtherMembersAreIgnored) {
  auto d = testing::squareRoad();
  // The inner array sets the number of sections, so a 41st outer vertex has no partner and is
  // dropped. Too few outer vertices are an error instead.
  d.outerVertices.push_back({1000, 0, 1000});
  Road& road = makeRoad(d);
  road.vertexData = replaceFirst(road.vertexData, "{", "{\"name\":\"test\",");
  road.Initialize();
  EXPECT_EQ(road.frameCount(), 40);
}

TEST_F(RoadFixture, UnreadableFileIsNamed) {
  Road& road = makeRoad({});
  const std::string big = (std::filesystem::path(::testing::TempDir()) / "ostrel_big_road.json").string();
  std::ofstream(big) << "{}";
  // One byte above the limit is the smallest size that must be refused. The message has to be
  // about size, so the check comes before any parsing of the padded content.
  std::filesystem::resize_file(big, Road::kMaxVertexDataFileBytes + 1);
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {"no/such/road.json", "cannot be opened (No such file or directory)"},
      {Engine::Assets::path("roads"), "is a directory, not a road file"},
      {"/dev/zero", "is not a regular file, not a road file"},
      {big, "the road file is 16777217 bytes; the limit is 16777216 bytes"},
  };
  for (const auto& c : cases) {
    try {
      road.LoadVertexDataFile(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const RoadDataError& e) {
      // The whole message is compared, so both the path and the reason are fixed. For /dev/zero
      // the refusal must come before reading, as that device never reaches an end.
      EXPECT_EQ(std::string(e.what()), "road vertex data \"" + c.path + "\": " + c.problem);
    }
  }
  std::filesystem::remove(big);
}

// --- tracking ---

struct TrackingFixture : RoadFixture {
  // Stays null until SetUp has built the road; the test bodies run after that and can use it
  // freely.
  Road* road = nullptr;
  VehicleInfo info;
  void SetUp() override {
    road = &makeRoad(testing::squareRoad());
    road->Initialize();
  }
  // Places the vehicle on `frame` at a local offset, heading along `forward`.
  void place(int frame, const Vector3& local, const Vector3& forward = {0, 0, 1}) {
    // Offset and heading are given in the frame's own space, x to the right and z ahead. Passing
    // the frame to UpdateInfo sets the record's starting point, from which the shorter form can
    // carry on.
    const Frame& f = road->GetFrame(frame);
    info.setPosition(f.WorldPosition(local));
    info.setForward(f.Rotation() * forward);
    road->UpdateInfo(info, f, Road::disqualifyThreshold);
  }
};

TEST_F(TrackingFixture, NewRecordIsEmpty) {
  VehicleInfo fresh;
  EXPECT_EQ(fresh.Frame(), nullptr);
  EXPECT_EQ(fresh.Position(), Vector3::zero());
  EXPECT_EQ(fresh.Forward(), Vector3::zero());
  EXPECT_EQ(fresh.Angle(), 0);
  EXPECT_EQ(fresh.Deviation(), 0);
  EXPECT_FALSE(fresh.IsOffRoad());
  EXPECT_FALSE(fresh.IsDisqualified());
  EXPECT_EQ(fresh.physicsInfo(), nullptr);
  // The road itself is built here; the call fails because the record has no frame to start the
  // search from.
  EXPECT_THROW(road->UpdateInfo(fresh), Engine::ConfigError);
}

TEST_F(TrackingFixture, DeviationSignsAndStrictThresholds) {
  // Frame 3 is square to the road, half width 5 m, Right = +x.
  struct Case {
    float x;
    float deviation;
    bool offRoad, disqualified;
  } cases[] = {
      {0, 0, false, false},         {5, 1, false, false},           {-5, -1, false, false},
      {5.01f, 1.002f, true, false}, {-5.01f, -1.002f, true, false}, {25, 5, true, false},
      {-25, -5, true, false},       {-25.05f, -5.01f, true, true},  {25.05f, 5.01f, true, true},
  };
  // Deviation is the sideways offset divided by the half width: 5.01 / 5 = 1.002 is off the road.
  // Disqualification needs more than 5 half widths, so 25 m still passes and 25.05 m does not.
  for (const auto& c : cases) {
    place(3, {c.x, 0, 0});
    const Frame& f = road->UpdateInfo(info);
    EXPECT_EQ(f.Index(), 3) << c.x;
    EXPECT_EQ(info.Frame(), &road->GetFrame(3));
    EXPECT_NEAR(info.Deviation(), c.deviation, 1e-5f) << c.x;
    EXPECT_EQ(info.IsOffRoad(), c.offRoad) << c.x;
    EXPECT_EQ(info.IsDisqualified(), c.disqualified) << c.x;
  }
  place(3, {5, 0, 0});
  EXPECT_EQ(info.Deviation(), 1.0f);  // exactly on the inner edge: still on the road
  EXPECT_FALSE(info.IsOffRoad());
}

TEST_F(TrackingFixture, HeadingAngleSigns) {
  const float s = std::sqrt(0.5f);
  struct Case {
    Vector3 localForward;
    float angle;
  } cases[] = {
      {{0, 0, 1}, 0},  {{1, 0, 0}, 90},   {{-1, 0, 0}, -90},  {{0, 0, -1}, 180},
      {{s, 0, s}, 45}, {{-s, 0, s}, -45}, {{1, 0.5f, 0}, 90},  // pitch does not count
      {{0, 1, 0}, 0},                                          // straight up has no heading
  };
  // Angles are positive to the right of the road's direction. Height is dropped before measuring,
  // so (1, 0.5, 0) still gives 90, and a vector straight up has nothing left and gives 0.
  for (const auto& c : cases) {
    place(5, {1, 0, 0}, c.localForward);
    EXPECT_NEAR(info.Angle(), c.angle, 1e-3f) << c.localForward.x << "," << c.localForward.z;
  }
}

TEST_F(TrackingFixture, FollowsAVehicleAcrossTheSeam) {
  place(38, {0, 0, 0});
  int expected[] = {39, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    // The shift of 0.5 m is less than half the 2 m spacing, so the expected frame is still the
    // nearest one although the vehicle is not exactly on it.
    info.setPosition(road->GetFrame(expected[k]).Position() + Vector3(0.5f, 0.2f, 0));
    EXPECT_EQ(road->UpdateInfo(info).Index(), expected[k]);
  }
  // And backwards.
  info.setPosition(road->GetFrame(39).Position());
  // The record is at frame 2 by now, so the search has to go back three frames through 0 to reach
  // 39.
  EXPECT_EQ(road->UpdateInfo(info).Index(), 39);
}

TEST_F(RoadFixture, VehicleMovedFiftyFramesAheadIsCaughtUpTenAtATime) {
  Road& road = makeRoad(testing::circleRoad(200));
  road.Initialize();
  VehicleInfo info;
  info.setForward({1, 0, 0});
  info.setPosition(road.GetFrame(0).Position());
  // Gives the record its starting frame; without it, the loop would have no frame to read and
  // UpdateInfo would refuse the record.
  road.UpdateInfo(info, road.GetFrame(0), Road::disqualifyThreshold);
  info.setPosition(road.GetFrame(50).Position());
  int previous = 0;
  int updates = 0;
  // The limit of 20 ends the loop if the search gets stuck short of frame 50. The indices run from
  // 0 to 50 of 200 without crossing the seam, so their plain difference is the distance searched.
  while (info.Frame()->Index() != 50 && updates < 20) {
    road.UpdateInfo(info);
    ++updates;
    EXPECT_LE(info.Frame()->Index() - previous, Spline::searchIncr);
    previous = info.Frame()->Index();
  }
  EXPECT_EQ(info.Frame()->Index(), 50);
  EXPECT_GE(updates, 5);
  EXPECT_EQ(updates, 5);
}

}  // namespace
}  // namespace Ostrel

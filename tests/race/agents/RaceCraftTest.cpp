// Race craft on a loop of 200 cross-sections with bodies the test drives along set paths: passes,
// contacts between motorcycles, hits from behind and riding side by side.
#include <gtest/gtest.h>

#include <vector>

#include "race/agents/CraftRig.h"

namespace {

using namespace Engine;
using namespace Ostrel;

using Ostrel::testing::CraftRig;
using Ostrel::testing::Leg;
using Ostrel::testing::Path;

TEST(RaceCraft, CountsAPassOnlyWhenItHoldsOfARiderAtSpeedAwayFromResets) {
  // B rides at 20 m/s; A, 25 m behind, speeds up to 30 m/s at 6 s and gets by at 8.5 s, as both
  // cross frame 0. The mean speed then is about 21.5 m/s, so B must have been at 17.2 m/s or more
  // 2 s before.
  struct Case {
    const char* what;
    std::vector<Leg> a, b;
    std::vector<double> aPlaced, bPlaced;
    int passesA, passesB;
  };
  const std::vector<Leg> chase = {{0, 20, -3}, {6, 30, -3}};
  const std::vector<Leg> steady = {{0, 20, 3}};
  const Case cases[] = {
      {"a clean pass", chase, steady, {}, {}, 1, 0},
      {"of a rider faltering 2 s before (B slows to 10 m/s at 6 s, A holds 20)",
       {{0, 20, -3}},
       {{0, 20, 3}, {6, 10, 3}},
       {},
       {},
       0,
       0},
      {"that does not hold 1 s (A slows to 5 m/s 0.3 s after; B gets back by at full speed)",
       {{0, 20, -3}, {6, 30, -3}, {8.8, 5, -3}},
       steady,
       {},
       {},
       0,
       1},
      {"after A was reset 3.5 s before", chase, steady, {5.0}, {}, 0, 0},
      {"after B was reset 3.5 s before", chase, steady, {}, {5.0}, 0, 0},
      {"after a reset 6.5 s before", chase, steady, {2.0}, {2.0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftRig rig(2);
    const double start = rig.lap() - 190;
    rig.ride({{start, c.a, c.aPlaced}, {start + 25, c.b, c.bPlaced}}, 12);
    EXPECT_EQ(rig.craft->figures(0).passes, c.passesA);
    EXPECT_EQ(rig.craft->figures(1).passes, c.passesB);
    EXPECT_EQ(rig.craft->total().passes, c.passesA + c.passesB);
    EXPECT_EQ(rig.craft->figures(1).passedBy, c.passesA) << "the one passed is told";
    EXPECT_EQ(rig.craft->figures(0).passedBy, c.passesB);
    EXPECT_GT(rig.craft->position(0), rig.lap()) << "past frame 0 counts as a new lap";
  }
}

TEST(RaceCraft, CountsAContactOncePerPairAndAgainOnlyAfterHalfASecondApart) {
  // A and B ride together, B 2 m ahead; B closes to 1.5 m to the side (touching: the boxes are
  // 2 m wide) for 0.1 s at 1.0 s, at 1.4 s (0.3 s apart before) and at 2.4 s (0.9 s apart).
  // C rides far ahead of both.
  const std::vector<Leg> b = {{0, 20, 5},   {1.0, 20, 1.5f}, {1.1, 20, 5}, {1.4, 20, 1.5f},
                              {1.5, 20, 5}, {2.4, 20, 1.5f}, {2.5, 20, 5}};
  CraftRig rig(3);
  rig.ride({{100, {{0, 20, 0}}, {}}, {102, b, {}}, {200, {{0, 20, 0}}, {}}}, 3);
  EXPECT_EQ(rig.craft->figures(0).riderContacts, 2);
  EXPECT_EQ(rig.craft->figures(1).riderContacts, 2);
  EXPECT_EQ(rig.craft->figures(2).riderContacts, 0);
  EXPECT_EQ(rig.craft->total().riderContacts, 2) << "once for the pair, not once for each";
  EXPECT_EQ(rig.craft->total().hitFromBehind, 0) << "1.5 m to the side is alongside";
}

TEST(RaceCraft, AHitFromBehindStrikesTheOneAheadByAMetreOrMoreNearlyInLine) {
  // B is put against A at 1 s and stays there: how far ahead of A (negative: behind) and how far
  // to the side decide whether one was struck from behind.
  struct Case {
    float ahead, lateral;
    int struckA, struckB;
  };
  const Case cases[] = {
      {2.0f, 0.5f, 0, 1},   // B ahead, in line: B struck
      {-2.0f, 0.5f, 1, 0},  // A ahead: A struck
      {1.2f, 0.9f, 0, 1},   // just over the margins
      {0.5f, 0.5f, 0, 0},   // less than a metre ahead: alongside
      {2.0f, 1.2f, 0, 0},   // a metre or more to the side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ahead " << c.ahead << " m, lateral " << c.lateral << " m");
    CraftRig rig(2);
    rig.ride({{100, {{0, 20, 0}}, {}}, {100 + c.ahead, {{0, 20, 6}, {1, 20, c.lateral}}, {}}}, 2);
    EXPECT_EQ(rig.craft->total().riderContacts, 1);
    EXPECT_EQ(rig.craft->figures(0).hitFromBehind, c.struckA);
    EXPECT_EQ(rig.craft->figures(1).hitFromBehind, c.struckB);
    EXPECT_EQ(rig.craft->total().hitFromBehind, c.struckA + c.struckB);
  }
}

// And the time each spends in another's wake: under 8 m behind it and under 1 m aside.
TEST(RaceCraft, SideBySideIsTheShareOfCloseTimeWellApartFromTheNearest) {
  const double lap = CraftRig(1).lap();
  struct Case {
    const char* what;
    std::vector<Path> paths;
    std::vector<double> shares;  // per entrant
    std::vector<double> closeSeconds;
    double race;
    std::vector<double> wakeSeconds;
  };
  const Case cases[] = {
      {"abreast, 5 m apart along the road",
       {{100, {{0, 20, -1}}, {}}, {105, {{0, 20, 1}}, {}}},
       {1, 1},
       {4, 4},
       1,
       {0, 0}},
      {"in line", {{100, {{0, 20, 0}}, {}}, {105, {{0, 20, 0.5f}}, {}}}, {0, 0}, {4, 4}, 0, {4, 0}},
      {"abreast half the time",
       {{100, {{0, 20, 0}}, {}}, {105, {{0, 20, 0}, {2, 20, 2}}, {}}},
       {0.5, 0.5},
       {4, 4},
       0.5,
       {2, 0}},
      // Frame 0 between them, and B reset on the way: still 5 m apart, a lap on or not.
      {"abreast across frame 0",
       {{lap - 2, {{0, 20, -1}}, {}}, {lap + 3, {{0, 20, 1}}, {2.0}}},
       {1, 1},
       {4, 4},
       1,
       {0, 0}},
      {"in line across frame 0",
       {{lap - 2, {{0, 20, 0}}, {}}, {lap + 3, {{0, 20, 0}}, {}}},
       {0, 0},
       {4, 4},
       0,
       {4, 0}},
      {"more than 10 m apart",
       {{100, {{0, 20, -1}}, {}}, {111, {{0, 20, 1}}, {}}},
       {0, 0},
       {0, 0},
       0,
       {0, 0}},
      {"in line 9 m apart", {{100, {{0, 20, 0}}, {}}, {109, {{0, 20, 0}}, {}}}, {0, 0}, {4, 4}, 0, {0, 0}},
      // A's nearest is B (4 m, in line) not C (9 m, 2 m aside); B's is A; C's is B, 2 m aside.
      {"judged by the nearest",
       {{100, {{0, 20, 0}}, {}}, {104, {{0, 20, 0}}, {}}, {109, {{0, 20, 2}}, {}}},
       {0, 0, 1},
       {4, 4, 4},
       1.0 / 3.0,
       {4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftRig rig(static_cast<int>(c.paths.size()));
    rig.ride(c.paths, 4);
    for (size_t i = 0; i < c.paths.size(); ++i) {
      EXPECT_NEAR(rig.craft->figures(static_cast<int>(i)).sideBySide(), c.shares[i], 0.01) << i;
      EXPECT_NEAR(rig.craft->figures(static_cast<int>(i)).closeSeconds, c.closeSeconds[i], 0.021) << i;
      EXPECT_NEAR(rig.craft->figures(static_cast<int>(i)).wakeSeconds, c.wakeSeconds[i], 0.021) << i;
    }
    EXPECT_NEAR(rig.craft->total().sideBySide(), c.race, 0.01);
    EXPECT_EQ(rig.craft->total().riderContacts, 0);
  }
}

}  // namespace

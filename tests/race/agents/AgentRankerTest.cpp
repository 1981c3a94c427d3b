// The ranker: its step schedule, the ordering of the field (across the loop's seam), the
// spread check, rank-loss penalties, the field reset and its teardown.
#include <gtest/gtest.h>

#include "RiderFixtures.h"

namespace {

using namespace ridertest;
using Action = AgentRanker::StepAction;
using Access = Ostrel::AgentRankerTestAccess;
using RiderAccess = Ostrel::MotorcycleAgentTestAccess;

TEST(AgentRankerSchedule, OneActionPerStepForcedResetFirstThenSpreadCheckThenRanking) {
  World w;
  AgentRanker& r = addRanker(w);
  struct Case {
    int force, spacing, rank;
    int step;
    Action expected;
  };
  const Case cases[] = {
      // Defaults: rank every 10 steps, spread check every 60 instead of ranking, no forced reset.
      {-1, 60, 10, 0, Action::None},
      {-1, 60, 10, -10, Action::None},
      {-1, 60, 10, 5, Action::None},
      {-1, 60, 10, 10, Action::Rank},
      {-1, 60, 10, 50, Action::Rank},
      {-1, 60, 10, 60, Action::SpreadCheck},
      {-1, 60, 10, 70, Action::Rank},
      {-1, 60, 10, 120, Action::SpreadCheck},
      // Forced resets every 100 win over a spread check on a common multiple.
      {100, 60, 10, 100, Action::ForcedReset},
      {100, 60, 10, 200, Action::ForcedReset},
      {100, 60, 10, 300, Action::ForcedReset},
      {100, 60, 10, 240, Action::SpreadCheck},
      // Checks switched off by 0 or less.
      {0, 0, 10, 60, Action::Rank},
      {-5, -60, 10, 60, Action::Rank},
      // The ranking interval: +-1 rank at every step, a negative acts like its magnitude, 0 never.
      {-1, 0, 1, 7, Action::Rank},
      {-1, 0, -1, 7, Action::Rank},
      {-1, 0, -10, 20, Action::Rank},
      {-1, 0, -10, 25, Action::None},
      {-1, 0, 0, 20, Action::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "force " << c.force << ", spacing " << c.spacing << ", rank "
                                      << c.rank << ", step " << c.step);
    r.forceResetInterval = c.force;
    r.checkSpacingInterval = c.spacing;
    r.updateRankInterval = c.rank;
    EXPECT_EQ(r.ScheduleAt(c.step), c.expected);
  }
}

// Riders on a circle of `frames` frames, started at `offset` and `spacing` frames apart.
struct Field : ::testing::Test {
  void build(int riders, int frames, int offset, int spacing) {
    road = &addRoad(world, Ostrel::testing::circleRoad(frames, 300, 10), offset, spacing);
    ranker = &addRanker(world);
    for (int i = 0; i < riders; ++i) field.push_back(&addRider(world, *road, "Rider " + std::to_string(i)));
    world.flushPending();
    world.step();
  }
  World world;
  Road* road = nullptr;
  AgentRanker* ranker = nullptr;
  std::vector<MotorcycleAgent*> field;
};

TEST_F(Field, ALoneRiderIsFirstAndLastWithRankZeroAndNoSpread) {
  build(1, 200, 0, 10);
  EXPECT_EQ(ranker->First(), field[0]);
  EXPECT_EQ(ranker->Last(), field[0]);
  EXPECT_EQ(field[0]->Rank, 0);
  EXPECT_EQ(ranker->Spread(), 0);
}

TEST_F(Field, ARiderJustBeforeTheSeamIsBehindOneJustAfterIt) {
  // One degree per frame: riders at 350 and 370 = 10 degrees.
  build(2, 360, 350, 20);
  ASSERT_FLOAT_EQ(field[0]->Degrees(), 350);
  ASSERT_FLOAT_EQ(field[1]->Degrees(), 10);
  ranker->UpdateRanks(false);
  EXPECT_EQ(ranker->Last(), field[0]);
  EXPECT_EQ(ranker->First(), field[1]);
  EXPECT_NEAR(ranker->Spread(), 20, 1e-4f);
  EXPECT_EQ(field[0]->Rank, 0);
  EXPECT_EQ(field[1]->Rank, 1);
}

TEST_F(Field, ASpreadOfThirtyDegreesIsAllowedThirtyAndAHalfResetsTheField) {
  for (int spacing : {60, 61}) {
    SCOPED_TRACE(spacing);
    World w;
    Road& r = addRoad(w, Ostrel::testing::circleRoad(720, 300, 10), 0, spacing);  // half a degree per frame
    AgentRanker& k = addRanker(w);
    addRider(w, r, "A");
    addRider(w, r, "B");
    w.flushPending();
    w.step();
    ASSERT_NEAR(k.Spread(), static_cast<float>(spacing) * 0.5f, 1e-3f);
    Access::OnAgentPreStep(k, 60);
    EXPECT_EQ(k.fieldResets(), spacing == 60 ? 0 : 1);
  }
}

TEST_F(Field, ARiderThatDropsTwoPlacesLosesOnePointOnceAndRisingEarnsNothing) {
  build(3, 200, 0, 10);  // frames 0, 10, 20: ranks 0, 1, 2
  MotorcycleAgent& a = *field[0];
  MotorcycleAgent& b = *field[1];
  MotorcycleAgent& c = *field[2];
  ASSERT_EQ(c.Rank, 2);
  RiderAccess::PlaceAtFrame(c, road->GetFrame(-10));  // now behind everyone
  const float ra = a.GetCumulativeReward(), rb = b.GetCumulativeReward(), rc = c.GetCumulativeReward();
  ranker->UpdateRanks(true);
  EXPECT_EQ(ranker->Last(), &c);
  EXPECT_EQ(c.Rank, 0);
  EXPECT_EQ(a.Rank, 1);
  EXPECT_EQ(b.Rank, 2);
  EXPECT_FLOAT_EQ(c.GetCumulativeReward() - rc, -1.0f);
  EXPECT_FLOAT_EQ(a.GetCumulativeReward() - ra, 0.0f);
  EXPECT_FLOAT_EQ(b.GetCumulativeReward() - rb, 0.0f);
  // The list is in rank order; a ranking without penalties costs nothing.
  EXPECT_EQ(ranker->agents().front(), &c);
  RiderAccess::PlaceAtFrame(a, road->GetFrame(50));
  const float before = c.GetCumulativeReward() + a.GetCumulativeReward() + b.GetCumulativeReward();
  ranker->UpdateRanks(false);
  EXPECT_FLOAT_EQ(c.GetCumulativeReward() + a.GetCumulativeReward() + b.GetCumulativeReward(), before);
}

TEST_F(Field, ResetAllResetsEveryRiderOnceToItsStartFromTheNewOffset) {
  build(4, 200, 0, 10);
  // Shuffle the field so that the re-ranking during the reset reorders the list.
  RiderAccess::PlaceAtFrame(*field[0], road->GetFrame(100));
  RiderAccess::PlaceAtFrame(*field[3], road->GetFrame(-30));
  ranker->UpdateRanks(false);
  Access::ResetAll(*ranker);
  EXPECT_EQ(ranker->fieldResets(), 1);
  const int offset = road->InitAgentOffset;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(field[static_cast<size_t>(i)]->tally().endsBy(MotorcycleAgent::EndCause::FieldReset), 1);
    EXPECT_EQ(field[static_cast<size_t>(i)]->Info().Frame()->Index(), (offset + 10 * i) % 200);
  }
  EXPECT_FALSE(ranker->isResettingField());
  EXPECT_EQ(Agents::Academy::Instance(world).stats("Rider")->terminated, 4);
}

TEST_F(Field, ForcedResetAtItsIntervalThroughTheFrameworkStep) {
  build(2, 200, 0, 10);
  ranker->forceResetInterval = 3;
  for (int i = 0; i < 6; ++i) world.step();
  // The pre-step count reaches 3 and 6 within these steps.
  EXPECT_EQ(ranker->fieldResets(), 2);
}

TEST_F(Field, TeardownUnsubscribesFromThePreStepEvent) {
  build(2, 200, 0, 10);
  auto& academy = Agents::Academy::Instance(world);
  const int subscribed = academy.AgentPreStep.count();
  ASSERT_GE(subscribed, 1);
  world.destroy(ranker->gameObject());
  world.step();
  EXPECT_EQ(academy.AgentPreStep.count(), subscribed - 1);
}

// A rider destroyed mid-race leaves the list at once: the rest are re-ranked without penalty
// and the rankings and spread checks that follow read only riders that exist.
TEST_F(Field, ARiderDestroyedMidRaceLeavesTheRankerAndTheRestRaceOn) {
  build(3, 200, 0, 10);  // frames 0, 10, 20: ranks 0, 1, 2
  ASSERT_EQ(ranker->Last(), field[0]);
  for (int i = 0; i < 5; ++i) world.step();
  const float before = field[1]->GetCumulativeReward() + field[2]->GetCumulativeReward();
  world.destroy(field[0]->gameObject());
  world.step();  // destruction happens at the end of the frame
  ASSERT_EQ(ranker->agents().size(), 2u);
  EXPECT_EQ(ranker->Last(), field[1]);
  EXPECT_EQ(ranker->First(), field[2]);
  EXPECT_EQ(field[1]->Rank, 0);
  EXPECT_EQ(field[2]->Rank, 1);
  for (int i = 0; i < 130; ++i) world.step();  // rankings and two spread checks
  EXPECT_FLOAT_EQ(field[1]->GetCumulativeReward() + field[2]->GetCumulativeReward(), before);
  // A failed rider still restarts behind the (remaining) last one.
  field[2]->ResetAgent(false);
  EXPECT_EQ(field[2]->Info().Frame()->Index(), 0);
}

// A ranker that goes first leaves its riders racing on without one, not pointing at it.
TEST_F(Field, RidersOfADestroyedRankerNoLongerCompete) {
  build(2, 200, 0, 10);
  world.destroy(ranker->gameObject());
  world.step();
  EXPECT_FALSE(field[1]->isCompeting());
  EXPECT_EQ(field[1]->ranker(), nullptr);
  field[1]->ResetAgent(false);  // not competing: stays where it is
  EXPECT_EQ(field[1]->Info().Frame()->Index(), 10);
  world.destroy(field[0]->gameObject());
  world.step();
}

}  // namespace

// Rollouts built from the batches a runner hands over, and their advantages and returns.
// Observations are one number and the value of an observation is that number, so every
// expected figure can be worked out by hand (gamma 0.5, lambda 0.5).
#include <gtest/gtest.h>

#include <vector>

#include "train/Rollout.h"

namespace {

using namespace Ostrel::Train;

struct Decision {
  int agent;
  float reward;
  float obs;
};
struct End {
  int agent;
  float reward;
  bool truncated;
  float obs;
};

BehaviourBatch batch(std::vector<Decision> decisions, std::vector<End> ends = {}) {
  BehaviourBatch b;
  b.behaviour = "T";
  b.observationSize = 1;
  b.actionSize = 1;
  for (const End& e : ends)
    b.addTerminal({0, e.agent}, e.reward, e.truncated, std::span<const float>(&e.obs, 1));
  for (const Decision& d : decisions) {
    const int r = b.addDecision({0, d.agent}, d.reward);
    b.observationRow(r)[0] = d.obs;
    b.actionRow(r)[0] = 10 * d.obs;
  }
  return b;
}

struct Result {
  std::vector<float> obs, advantages, returns;
};

Result advantages(const Rollout& r) {
  std::vector<float> values(r.observations().data(), r.observations().data() + r.size());
  const auto boot = r.bootstrapObservations();
  std::vector<float> bootValues(boot.data(), boot.data() + boot.rows());
  Result out{values, std::vector<float>(values.size()), std::vector<float>(values.size())};
  computeGae(r.rewards(), values, r.next(), r.endValues(bootValues), 0.5f, 0.5f, out.advantages, out.returns);
  return out;
}

// One round: close what the batch closes, then open its decisions.
void round(Rollout& r, const BehaviourBatch& b, bool first = false) {
  if (!first) r.complete(b, 1.0f);
  r.open(b);
}

TEST(Rollout, TerminationAndTruncationInOneBatch) {
  // Agent 0 fails after two decisions, agent 1 runs out of time after two; the same batch
  // also starts both agents' next episodes (their rewards there belong to no transition).
  Rollout r(1, 1);
  round(r, batch({{0, 0, 1}, {1, 0, 1}}), true);
  round(r, batch({{0, 1, 4}, {1, 1, 4}}));
  const BehaviourBatch last = batch({{0, 0.3f, 5}, {1, 0.3f, 5}}, {{0, 2, false, 4}, {1, 2, true, 6}});
  r.complete(last, 1.0f);
  r.finish(last);

  ASSERT_EQ(r.size(), 4);  // a0 t0, a1 t0, a0 t1, a1 t1
  const Result g = advantages(r);
  // Terminated: delta1 = 2 - 4 = -2; delta0 = 1 + 0.5 * 4 - 1 = 2, A0 = 2 + 0.25 * -2.
  EXPECT_FLOAT_EQ(g.advantages[2], -2.0f);
  EXPECT_FLOAT_EQ(g.returns[2], 2.0f);
  EXPECT_FLOAT_EQ(g.advantages[0], 1.5f);
  EXPECT_FLOAT_EQ(g.returns[0], 2.5f);
  // Truncated, bootstrapped from the final observation 6: delta1 = 2 + 3 - 4 = 1.
  EXPECT_FLOAT_EQ(g.advantages[3], 1.0f);
  EXPECT_FLOAT_EQ(g.returns[3], 5.0f);
  EXPECT_FLOAT_EQ(g.advantages[1], 2.25f);
  EXPECT_EQ(r.ends()[2], TransitionEnd::Terminated);
  EXPECT_EQ(r.ends()[3], TransitionEnd::Truncated);

  ASSERT_EQ(r.episodes().size(), 2u);
  EXPECT_DOUBLE_EQ(r.episodes()[0].reward, 3.0);
  EXPECT_EQ(r.episodes()[0].length, 2);
  EXPECT_FALSE(r.episodes()[0].truncated);
  EXPECT_TRUE(r.episodes()[1].truncated);
}

TEST(Rollout, AnEpisodeSpanningTwoRolloutsBootstrapsAtTheBoundary) {
  Rollout r(1, 1);
  round(r, batch({{0, 0, 1}}), true);
  const BehaviourBatch boundary = batch({{0, 1, 4}});
  r.complete(boundary, 1.0f);
  r.finish(boundary);
  Result g = advantages(r);
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r.ends()[0], TransitionEnd::RolloutEnd);
  EXPECT_FLOAT_EQ(g.advantages[0], 2.0f);  // 1 + 0.5 * V(4) - 1, and nothing carried back
  EXPECT_FLOAT_EQ(g.returns[0], 3.0f);
  EXPECT_TRUE(r.episodes().empty());

  // The next rollout starts from the boundary batch's decision and ends the episode.
  r.clear();
  r.open(boundary);
  const BehaviourBatch last = batch({{0, 0, 5}}, {{0, 2, true, 6}});
  r.complete(last, 1.0f);
  r.finish(last);
  g = advantages(r);
  ASSERT_EQ(r.size(), 1);
  EXPECT_FLOAT_EQ(g.obs[0], 4.0f);
  EXPECT_FLOAT_EQ(g.advantages[0], 1.0f);  // 2 + 0.5 * V(6) - 4
  ASSERT_EQ(r.episodes().size(), 1u);
  EXPECT_DOUBLE_EQ(r.episodes()[0].reward, 3.0);  // both rollouts' rewards
  EXPECT_EQ(r.episodes()[0].length, 2);
}

TEST(Rollout, RewardScaleReachesLearningButNotTheEpisodeRecord) {
  Rollout r(1, 1);
  round(r, batch({{0, 0, 1}}), true);
  const BehaviourBatch last = batch({{0, 0, 1}}, {{0, 4, false, 1}});
  r.complete(last, 0.5f);
  r.finish(last);
  EXPECT_FLOAT_EQ(r.rewards()[0], 2.0f);
  EXPECT_DOUBLE_EQ(r.episodes()[0].reward, 4.0);
  EXPECT_FLOAT_EQ(r.actions()(0, 0), 10.0f);
}

// Actions decided after their batch was opened (the runner took the batch back meanwhile) end
// up where open() would have put them; sizes that do not fit, or a second set, are refused.
TEST(Rollout, ActionsSetAfterOpeningLandOnTheOpenedTransitions) {
  Rollout filled(1, 1), later(1, 1);
  const BehaviourBatch first = batch({{0, 0, 1}, {1, 0, 2}});
  const BehaviourBatch second = batch({{0, 1, 3}, {1, 1, 4}});
  const float logProbs[2][2] = {{-1, -2}, {-3, -4}};
  int i = 0;
  for (const BehaviourBatch* b : {&first, &second}) {
    if (b == &second) {
      filled.complete(*b, 1.0f);
      later.complete(*b, 1.0f);
    }
    filled.open(*b, logProbs[i]);
    BehaviourBatch blank = *b;
    blank.actions().setZero();
    later.open(blank);
    later.setOpenedActions(b->actions(), logProbs[i]);
    ++i;
  }
  ASSERT_EQ(later.size(), 4);
  EXPECT_EQ(RowMatrix(later.actions()), RowMatrix(filled.actions()));
  EXPECT_EQ(std::vector<float>(later.logProbs().begin(), later.logProbs().end()),
            std::vector<float>(filled.logProbs().begin(), filled.logProbs().end()));
  EXPECT_THROW(later.setOpenedActions(second.actions()), std::logic_error);  // once per open()
  later.open(first);
  const RowMatrix wrong = RowMatrix::Zero(3, 1);
  EXPECT_THROW(later.setOpenedActions(Engine::Agents::ConstRowMatrixMap(wrong.data(), 3, 1)),
               std::invalid_argument);
  const float one = 0;
  EXPECT_THROW(later.setOpenedActions(first.actions(), std::span<const float>(&one, 1)),
               std::invalid_argument);
}

}  // namespace

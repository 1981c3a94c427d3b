#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "train/PpoLearner.h"
#include "train/Random.h"

namespace {

using namespace Ostrel::Train;

TEST(PpoLearner, ClippedObjectiveGradientVanishesOutsideTheClipRangeAndPushesTheRightWayInside) {
  // Ratios 1.5 and 0.5 lie outside [0.8, 1.2]; 1.1 inside; a bad action whose ratio grew to
  // 1.5 is not clipped (the pessimistic term is the unclipped one).
  const std::vector<float> ratio = {1.5f, 0.5f, 1.1f, 1.5f};
  const std::vector<float> adv = {1.0f, -1.0f, 2.0f, -1.0f};
  std::vector<float> oldLogp(4, -1.0f), newLogp(4);
  for (size_t i = 0; i < 4; ++i) newLogp[i] = oldLogp[i] + std::log(ratio[i]);
  const std::vector<float> g = clippedSurrogateGradient(newLogp, oldLogp, adv, 0.2f);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_FLOAT_EQ(g[0], 0.0f);
  EXPECT_FLOAT_EQ(g[1], 0.0f);
  // d/dlogp of -(r A) / n = -r A / n: a good action's probability goes up (loss falls)...
  EXPECT_NEAR(g[2], -1.1f * 2.0f / 4.0f, 1e-6);
  // ...a bad one's goes down.
  EXPECT_NEAR(g[3], 1.5f / 4.0f, 1e-6);
}

// Returns a thousand times larger blow up the critic's gradients; clipped apart, the actor's
// step does not shrink with them: it stays exactly what it is with modest returns.
TEST(PpoLearner, TheActorsStepDoesNotShrinkWhenTheCriticsGradientsSpike) {
  NetworkConfig net;
  net.hidden = {16, 16};
  PpoConfig ppo;
  ppo.epochs = 1;
  ppo.minibatches = 1;
  ppo.maxGradNorm = 0.5f;
  const int n = 64;
  Rng rng(3);
  RowMatrix obs(n, 4), actions(n, 2);
  for (Eigen::Index i = 0; i < obs.size(); ++i) obs.data()[i] = static_cast<float>(rng.normal());
  for (Eigen::Index i = 0; i < actions.size(); ++i) actions.data()[i] = static_cast<float>(rng.normal());
  std::vector<float> adv(n), values(n, 0.0f), small(n), large(n);
  for (int i = 0; i < n; ++i) {
    adv[static_cast<size_t>(i)] = static_cast<float>(rng.normal());
    small[static_cast<size_t>(i)] = static_cast<float>(rng.normal());
    large[static_cast<size_t>(i)] = 1000.0f * small[static_cast<size_t>(i)];
  }
  auto actorAfter = [&](const std::vector<float>& returns) {
    PpoLearner learner(net, 4, 2, 1, 1);
    learner.update({&obs, &actions, adv, returns, values, {}}, ppo, 1e-2f, [](std::vector<int>&) {});
    return learner.meanActions(obs);
  };
  const RowMatrix before = PpoLearner(net, 4, 2, 1, 1).meanActions(obs);
  const RowMatrix modest = actorAfter(small), spiked = actorAfter(large);
  EXPECT_GT((modest - before).cwiseAbs().maxCoeff(), 1e-4f);  // the actor did move
  EXPECT_EQ((spiked - modest).cwiseAbs().maxCoeff(), 0.0f);
}

}  // namespace

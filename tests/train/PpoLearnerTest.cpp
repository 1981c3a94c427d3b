#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "train/PpoLearner.h"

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

}  // namespace

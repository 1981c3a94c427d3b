// The racing rewards on the race-craft rig: each reaches the riders it is for, and only those
// that learn.
#include <gtest/gtest.h>

#include <vector>

#include "race/agents/CraftRig.h"
#include "train/RacingRewards.h"

namespace {

using Ostrel::testing::CraftRig;
using Ostrel::testing::Leg;
using Ostrel::testing::Path;
using Ostrel::Train::RacingRewards;

TEST(RacingRewards, EachRewardReachesTheRidersItIsFor) {
  struct Case {
    const char* what;
    std::vector<Path> paths;  // entrant 2 does not learn
    RacingRewards::Weights weights;
    double seconds;
    std::vector<double> rewards;  // summed, per learning entrant
  };
  const std::vector<Path> pass = {{-190, {{0, 20, -3}, {6, 30, -3}}, {}}, {-165, {{0, 20, 3}}, {}}};
  // B closes to 1.5 m beside A (touching) at 1.0 s and again at 2.4 s, 0.9 s apart in between.
  const std::vector<Path> contact = {
      {100, {{0, 20, 0}}, {}},
      {102, {{0, 20, 5}, {1.0, 20, 1.5f}, {1.1, 20, 5}, {2.4, 20, 1.5f}, {2.5, 20, 5}}, {}}};
  const std::vector<Path> wake = {{100, {{0, 20, 0}}, {}}, {105, {{0, 20, 0.5f}}, {}}};
  auto withThird = [](std::vector<Path> p, Path third) {
    p.push_back(std::move(third));
    return p;
  };
  const Path far = {200, {{0, 20, 0}}, {}};
  const Case cases[] = {
      {"a pass: the passer gains, the one passed loses", withThird(pass, far), {2, 0, 0}, 12, {2, -2}},
      {"a pass with only the contact penalty set", withThird(pass, far), {0, 0.5f, 0}, 12, {0, 0}},
      {"two contacts cost both, each time", withThird(contact, far), {0, 0.5f, 0}, 3, {-1, -1}},
      {"4 s in B's wake cost A", withThird(wake, far), {0, 0, 0.25f}, 4, {-1, 0}},
      // C, which has no reward sink, touches A twice: A pays, B far ahead is not touched.
      {"a contact with one that does not learn", {contact[0], far, contact[1]}, {0, 0.5f, 0}, 3, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftRig rig(3);
    const double lap = rig.lap();
    std::vector<Path> paths = c.paths;
    for (Path& p : paths)
      if (p.start < 0) p.start += lap;
    auto& rewards = rig.craft->gameObject().addComponent<RacingRewards>();
    rewards.craft = rig.craft;
    rewards.weights = c.weights;
    std::vector<double> got(2, 0.0);
    for (size_t i = 0; i < 2; ++i) rewards.rewardTo.emplace_back([&got, i](float r) { got[i] += r; });
    rig.world.flushPending();
    rig.ride(paths, c.seconds);
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(got[i], c.rewards[i], 0.011) << "entrant " << i;
  }
}

}  // namespace

// Cone layouts: group geometry, the pool, and reuse across field resets.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "race/track/Road.h"
#include "race/track/TrackFixtures.h"

namespace Ostrel {

// Forwards to AddCones so a test can lay one group with a start, length and spacing it chooses,
// where a layout draws its groups at random.
struct RoadTestAccess {
  static void AddCones(Road& r, int start, int length, int spacing) { r.AddCones(start, length, spacing); }
};

namespace {

using Engine::GameObject;
using Engine::Vector3;

struct ConeFixture : ::testing::Test {
  Engine::World world{42};
  GameObject* prefab = nullptr;
  Road* road = nullptr;

  // Everything Initialize reads is set before the call: the vertex data, the switch and the
  // template. The template is switched off, so it does not stand in the world as a cone itself.
  void build(int frames, bool spawnCones) {
    prefab = &world.createObject("ConeTemplate");
    prefab->setActive(false);
    GameObject& obj = world.createObject("Road");
    road = &obj.addComponent<Road>();
    road->vertexData = testing::toJson(testing::circleRoad(frames, 800.0f, 10.0f));
    road->spawnCones = spawnCones;
    road->conePrefab = prefab;
    road->Initialize();
  }
  // Needs a road built with cones, because conesParent() is null without them. Active children are
  // the cones laid out now; inactive ones are spares.
  std::vector<GameObject*> cones(bool active) const {
    std::vector<GameObject*> out;
    for (auto* t : road->conesParent()->transform().children())
      if (t->gameObject().activeSelf() == active) out.push_back(&t->gameObject());
    return out;
  }
  // Cones the layout of one OnReset places, from a copy of the generator in the same state:
  // the offset, then per group the gap, the count, the side and one turn per cone.
  static int placementsOfNextReset(Engine::Random rnd, int frames) {
    // The value is dropped, but the draw has to be made: it moves the generator on, and without it
    // each later gap and count would be read from the wrong draw.
    rnd.range(0, frames);
    int sum = 0, placed = 0;
    do {
      sum += rnd.range(100, 400);
      const int count = rnd.range(5, 10);
      rnd.value();
      // Runs to count inclusive because a group has a cone at both ends: a count of 5 means 6
      // cones and 6 turns.
      for (int k = 0; k <= count; ++k) rnd.range(-180, 180);
      placed += count + 1;
      // The sum is in frames: a gap of 100 and a count of 5 at spacing 5 add 125. The last group
      // may run past 4000.
      sum += count * 5;
    } while (sum < 4000);
    return placed;
  }
};

TEST_F(ConeFixture, ResetWithoutConesOnlyDrawsTheStartOffset) {
  build(50, false);
  EXPECT_EQ(road->conesParent(), nullptr);
  std::set<int> seen;
  // Gives about eight draws per start frame. A given frame is missed with probability 0.98^400,
  // about 0.03 percent, so all 50 are expected to turn up.
  for (int i = 0; i < 400; ++i) {
    road->OnReset();
    ASSERT_GE(road->InitAgentOffset, 0);
    ASSERT_LT(road->InitAgentOffset, 50);
    seen.insert(road->InitAgentOffset);
  }
  EXPECT_EQ(seen.size(), 50u);  // every frame can be the start
  EXPECT_EQ(road->conesParent(), nullptr);
}

TEST_F(ConeFixture, GroupSwingsAcrossTheRoadFromOneEdge) {
  build(600, true);
  bool sides[2] = {false, false};
  for (int length : {5, 6, 5, 6, 5, 6, 5, 6}) {
    // Clears earlier cones away, so that cones(true) below returns this group alone.
    for (auto* c : cones(true)) c->setActive(false);
    RoadTestAccess::AddCones(*road, 100, length, 5);
    std::vector<GameObject*> placed = cones(true);
    ASSERT_EQ(placed.size(), static_cast<size_t>(length + 1));
    // Order along the group: by the frame each stands on.
    std::vector<std::tuple<int, float, float, const GameObject*>> rows;
    // Finds the nearest frame by trying all of them, independently of the road's own tracking.
    // Squared distances give the same order as distances.
    for (auto* c : placed) {
      const Vector3 p = c->transform().position();
      int f = 0;
      for (int i = 0; i < road->frameCount(); ++i)
        if ((road->GetFrame(i).Position() - p).sqrMagnitude() <
            (road->GetFrame(f).Position() - p).sqrMagnitude())
          f = i;
      const Frame& frame = road->GetFrame(f);
      const Vector3 local = frame.LocalPosition(p);
      // Dividing by the half width gives the offset as a fraction of it: 0 is the centre line and
      // 1 or -1 an edge.
      rows.emplace_back(f, local.x / frame.Bounds().extents.x, local.y, c);
      EXPECT_TRUE(testing::near(c->transform().rotation() * Vector3::up(), Vector3::up(), 1e-5f));
    }
    std::sort(rows.begin(), rows.end());
    // The first cone stands at 0.8 times the side, so its sign tells which side was drawn.
    const float side = std::get<1>(rows.front()) > 0 ? 1.0f : -1.0f;
    sides[side > 0] = true;
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(std::get<0>(rows[k]), 100 + 5 * static_cast<int>(k));
      // The sine goes from 0 up to 1 and back to 0 along the group. For length 6, cone 3 gives
      // sin(PI/2) = 1 and an offset of 0.8 - 1.1 = -0.3, past the centre line.
      const float b =
          std::sin(Engine::Mathf::PI * 5.0f * static_cast<float>(k) / (5.0f * static_cast<float>(length)));
      EXPECT_NEAR(std::get<1>(rows[k]), (0.8f - 1.1f * b) * side, 1e-3f) << k;
      EXPECT_NEAR(std::get<2>(rows[k]), 0.5f, 1e-3f);
    }
    EXPECT_NEAR(std::get<1>(rows.front()), 0.8f * side, 1e-3f);
    EXPECT_NEAR(std::get<1>(rows.back()), 0.8f * side, 1e-3f);
    // Only an even length has a cone exactly halfway; with length 5 the middle falls between cones
    // 2 and 3.
    if (length % 2 == 0) {
      EXPECT_NEAR(std::get<1>(rows[length / 2]), -0.3f * side, 1e-3f);
    }
  }
  EXPECT_TRUE(sides[0] && sides[1]) << "both sides drawn over eight groups";
}

TEST_F(ConeFixture, DegenerateGroupsPlaceNothingOrOneConeInsteadOfHanging) {
  build(600, true);
  const int made = road->conesParent()->transform().childCount();
  for (auto* c : cones(true)) c->setActive(false);
  RoadTestAccess::AddCones(*road, 10, 3, 0);   // would never reach the end
  RoadTestAccess::AddCones(*road, 10, -3, 5);  // negative length
  EXPECT_EQ(cones(true).size(), 0u);
  RoadTestAccess::AddCones(*road, 10, 0, 5);  // one cone, at the group's edge offset
  ASSERT_EQ(cones(true).size(), 1u);
  const Frame& f = road->GetFrame(10);
  const Vector3 local = f.LocalPosition(cones(true)[0]->transform().position());
  EXPECT_NEAR(std::fabs(local.x / f.Bounds().extents.x), 0.8f, 1e-3f);
  // Cones switched off by hand were not handed back to the pool, so the single cone has to be a
  // new child.
  EXPECT_EQ(road->conesParent()->transform().childCount(), made + 1);
}

TEST_F(ConeFixture, LayoutsReuseThePoolAndNeverPlaceAConeTwice) {
  // A layout covers at most 3999 + 399 + 45 = 4443 frames, less than this lap, so its end cannot
  // run over its own beginning.
  const int frames = 5000;
  build(frames, true);
  GameObject* parent = road->conesParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->name(), "Cones");
  EXPECT_EQ(parent->transform().parent(), &road->transform());

  // Second Initialize: same layout.
  std::vector<Vector3> firstLayout;
  for (auto* c : cones(true)) firstLayout.push_back(c->transform().position());
  road->Initialize();
  std::vector<Vector3> again;
  for (auto* c : cones(true)) again.push_back(c->transform().position());
  EXPECT_EQ(firstLayout, again);

  // Find a reset that needs fewer cones than the largest layout so far, then one more reset.
  int most = static_cast<int>(cones(true).size());
  EXPECT_EQ(road->conePoolCount(), 0);
  bool sawSurplus = false;
  for (int reset = 0; reset < 40; ++reset) {
    // Has to come before OnReset, which advances the world's generator. The generator is passed by
    // value, so predicting leaves it unchanged.
    const int expected = placementsOfNextReset(world.random(), frames);
    road->OnReset();
    const auto active = cones(true);
    const auto idle = cones(false);
    most = std::max(most, expected);
    // Every placement has its own cone: no cone was taken twice.
    EXPECT_EQ(static_cast<int>(active.size()), expected);
    std::set<std::tuple<float, float, float>> spots;
    for (auto* c : active) {
      const Vector3 p = c->transform().position();
      spots.insert({p.x, p.y, p.z});
    }
    EXPECT_EQ(spots.size(), active.size());
    // Cones are only ever added, up to the largest layout; the surplus waits in the pool.
    EXPECT_EQ(parent->transform().childCount(), most);
    EXPECT_EQ(road->conePoolCount(), static_cast<int>(idle.size()));
    // Without a reset that leaves spares, the pool checks above would only compare zero with zero.
    if (!idle.empty()) sawSurplus = true;
    for (auto* c : idle) EXPECT_FALSE(c->activeSelf());
  }
  EXPECT_TRUE(sawSurplus);
}

TEST_F(ConeFixture, LayoutHasTenToThirtyTwoGroupsOfSixToTenCones) {
  build(5000, true);
  for (int reset = 0; reset < 20; ++reset) {
    road->OnReset();
    const size_t n = cones(true).size();
    // A group takes 125 to 444 frames, gap included. Since 32 * 125 = 4000 and 9 * 444 = 3996 is
    // still short, a layout has 10 to 32 groups.
    EXPECT_GE(n, 10u * 6u);
    EXPECT_LE(n, 32u * 10u);
  }
}

TEST_F(ConeFixture, MissingTemplateLeavesTheRoadUnbuilt) {
  GameObject& obj = world.createObject("Road");
  Road& r = obj.addComponent<Road>();
  r.vertexData = testing::toJson(testing::circleRoad(100));
  r.spawnCones = true;
  EXPECT_THROW(r.Initialize(), Engine::ConfigError);
  EXPECT_FALSE(r.isBuilt());
  EXPECT_EQ(r.conesParent(), nullptr);
  GameObject& t = world.createObject("ConeTemplate");
  t.setActive(false);
  r.conePrefab = &t;
  // The same road is tried again, so the failed attempt must not have left it marked as built.
  r.Initialize();
  EXPECT_TRUE(r.isBuilt());
  EXPECT_NE(r.conesParent(), nullptr);
}

}  // namespace
}  // namespace Ostrel

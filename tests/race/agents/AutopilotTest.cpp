// The autopilot baseline on hand-made observation vectors: a road along +z (inner edge towards
// +x), the rider at a lateral offset and heading, the look-ahead points on a straight or a bend.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/core/Math.h"
#include "race/agents/Autopilot.h"
#include "race/agents/AutopilotPolicy.h"

namespace {

using Engine::Vector3;
using Ostrel::Autopilot;

struct Scene {
  float lateral = 0;     // m towards the inner edge
  float heading = 0;     // degrees towards the inner edge
  float speed = 0;       // m/s forward
  float bendRadius = 0;  // 0: straight; > 0 a bend towards the inner edge
  float centreHit = -1;  // m to an obstacle on the centre forward ray; < 0 none
};

std::vector<float> observe(const Autopilot& pilot, const Scene& s) {
  std::vector<float> o(static_cast<size_t>(pilot.observationSize()), 0.0f);
  o[0] = s.heading / 180.0f;
  o[1] = std::clamp(s.lateral / pilot.halfWidth * 0.2f, -1.0f, 1.0f);
  o[3] = 1;  // upright
  o[7] = std::min(2.0f * std::sqrt(std::max(s.speed, 0.0f) * 0.04f) - 1.0f, 1.0f);
  const int L = static_cast<int>(pilot.lookAhead.size());
  for (int k = 0; k < L; ++k) {
    const float d = static_cast<float>(pilot.lookAhead[static_cast<size_t>(k)]) * pilot.frameSpacing;
    Vector3 p(0, -0.75f, d);
    if (s.bendRadius > 0)
      p = {s.bendRadius * (1 - std::cos(d / s.bendRadius)), -0.75f,
           s.bendRadius * std::sin(d / s.bendRadius)};
    const Vector3 dir = (p - Vector3(s.lateral, 0, 0)).normalized();
    o[static_cast<size_t>(17 + 3 * k)] = dir.x;
    o[static_cast<size_t>(18 + 3 * k)] = dir.y;
    o[static_cast<size_t>(19 + 3 * k)] = dir.z;
  }
  for (int r = 0; r < 34; ++r) o[static_cast<size_t>(17 + 3 * L + r)] = 1;  // every ray a miss
  if (s.centreHit >= 0) o[static_cast<size_t>(17 + 3 * L + 17 + 2)] = s.centreHit / 15.0f * 2 - 1;
  return o;
}

std::array<float, 3> decide(const Autopilot& pilot, const Scene& s) {
  std::array<float, 3> a{9, 9, 9};
  pilot.Decide(observe(pilot, s), a);
  return a;
}

TEST(Autopilot, ReadsTheSpeedBackFromItsObservation) {
  for (float v : {0.0f, 6.25f, 12.0f, 25.0f})
    EXPECT_NEAR(Autopilot::ForwardSpeed(std::min(2.0f * std::sqrt(v * 0.04f) - 1.0f, 1.0f)), v, 1e-4f);
}

TEST(Autopilot, OnAnEmptyStraightItAcceleratesAndHoldsTheCentre) {
  Autopilot p;
  const auto a = decide(p, {});
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_LE(a[1], 0.0f);
  EXPECT_NEAR(a[2], 0.0f, 1e-3f);
  // At its cruising speed it neither drives hard nor brakes.
  const auto cruise = decide(p, {0, 0, p.maxSpeed});
  EXPECT_NEAR(cruise[0], 0.0f, 1e-3f);
}

TEST(Autopilot, SteersBackTowardsTheCentreAndTheRoadsHeading) {
  Autopilot p;
  struct Case {
    Scene s;
    float sign;
  };
  const Case cases[] = {
      {{2, 0, 15}, -1},                        // right of the centre: steer left
      {{-2, 0, 15}, 1},                        // left of it: steer right
      {{0, 15, 15}, -1},                       // heading right of the road: steer left
      {{0, -15, 15}, 1}, {{0, 0, 15, 60}, 1},  // a bend to the right ahead: steer into it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "lateral " << c.s.lateral << ", heading " << c.s.heading << ", bend " << c.s.bendRadius);
    EXPECT_GT(decide(p, c.s)[2] * c.sign, 0.05f);
  }
}

TEST(Autopilot, SlowsForBendsAndBrakesAboveTheirSpeed) {
  Autopilot p;
  // Fast into a tight bend: both brakes.
  const auto a = decide(p, {0, 0, 22, 40});
  EXPECT_LT(a[0], 0.0f);
  EXPECT_GT(a[1], 0.0f);
  // The same speed on the straight: no brake.
  EXPECT_GE(decide(p, {0, 0, 22})[0], 0.0f);
}

// The pace scales the speed it rides at: on a straight it cruises (neither throttle nor brake)
// at pace x its top speed, and a slower one brakes at the top speed.
TEST(Autopilot, ThePaceScalesTheSpeedItRidesAt) {
  Autopilot p;
  for (const float pace : {0.8f, 1.1f}) {
    SCOPED_TRACE(::testing::Message() << "pace " << pace);
    Autopilot paced = p;
    paced.pace = pace;
    EXPECT_NEAR(decide(paced, {0, 0, pace * p.maxSpeed})[0], 0.0f, 1e-3f);
    EXPECT_GT(decide(paced, {0, 0, 0.9f * pace * p.maxSpeed})[0], 0.1f);
  }
  Autopilot slow = p;
  slow.pace = 0.8f;
  EXPECT_LT(decide(slow, {0, 0, p.maxSpeed})[0], 0.0f) << "1.25 x its target: it brakes";
}

TEST(Autopilot, BrakesAndMovesAsideWhenTheForwardRaysSeeAnObstacle) {
  Autopilot p;
  const auto clear = decide(p, {0.5f, 0, 18});
  const auto blocked = decide(p, {0.5f, 0, 18, 0, 3});
  EXPECT_LT(blocked[0], 0.0f);
  EXPECT_GT(blocked[1], 0.0f);
  // Already right of the centre, it keeps to the right of the obstacle.
  EXPECT_GT(blocked[2], clear[2]);
}

TEST(Autopilot, AnyOtherObservationSizeGivesZeroActions) {
  Autopilot p;
  std::vector<float> wrong(51, 0.0f);
  std::array<float, 3> a{9, 9, 9};
  p.Decide(wrong, a);
  EXPECT_EQ(a, (std::array<float, 3>{0, 0, 0}));
}

// As a policy it decides a whole batch, each row as the autopilot would alone, and is named
// as the baseline it is.
TEST(AutopilotPolicy, DecidesEveryRowOfABatchAsTheAutopilotAlone) {
  const Ostrel::AutopilotPolicy policy;
  const Autopilot& pilot = policy.pilot();
  EXPECT_EQ(policy.observationSize(), 63);
  EXPECT_EQ(policy.actionSize(), 3);
  EXPECT_EQ(policy.name(), "autopilot (baseline)");

  Engine::Agents::BehaviourBatch batch;
  batch.observationSize = policy.observationSize();
  batch.actionSize = policy.actionSize();
  const std::vector<Scene> scenes{{}, {1.5f, -10, 18, 60}, {-1, 5, 12, 0, 4}};
  for (const Scene& sc : scenes) {
    const std::vector<float> obs = observe(pilot, sc);
    const int row = batch.addDecision({0, batch.size()}, 0);
    std::copy(obs.begin(), obs.end(), batch.observationRow(row).begin());
  }
  Engine::Agents::PolicyWorkspace ws;
  policy.decide(batch.observations(), batch.actions(), ws);
  for (int i = 0; i < batch.size(); ++i) {
    const auto row = batch.actionRow(i);
    EXPECT_EQ((std::array<float, 3>{row[0], row[1], row[2]}), decide(pilot, scenes[static_cast<size_t>(i)]))
        << "row " << i;
  }
  EXPECT_NE(batch.actionRow(0)[2], batch.actionRow(1)[2]);  // the rows were not all the same
  EXPECT_EQ(policy.decisions(), 3);
}

}  // namespace

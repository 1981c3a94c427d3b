/*
 * Builds an L-shaped navigation mesh in a new world and checks path finding, refused builds and an
 * agent walking on it. LWorld does the build in its constructor, so each test starts with a mesh
 * in place and fetches it from the world. The agent moves as the world is stepped, so the
 * distances expected of it follow from the number of steps.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/navigation/NavMesh.h"
#include "platform/navigation/NavMeshAgent.h"

namespace {

using Engine::Vector3;

// An L of two 10 m wide strips: along z from the origin, then along x at its far end.
void addQuad(std::vector<Vector3>& v, std::vector<int>& t, float x0, float z0, float x1, float z1) {
  // Taken before the insert, so the indices point at this quad's own corners: the second call gets
  // b = 4 and adds 4, 5, 6 and 4, 6, 7.
  const int b = static_cast<int>(v.size());
  v.insert(v.end(), {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}});
  t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

struct LWorld {
  Engine::World w;
  LWorld() {
    std::vector<Vector3> v;
    std::vector<int> t;
    addQuad(v, t, -5, -5, 5, 55);
    addQuad(v, t, 5, 45, 60, 55);
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
    // compile in a constructor.
    EXPECT_TRUE(w.system<Engine::NavMesh>().build(v, t, {}, &error)) << error;
  }
};

TEST(NavMesh, PathsGoRoundTheCornerAndOffMeshPointsHaveNone) {
  LWorld l;
  auto& nav = l.w.system<Engine::NavMesh>();
  EXPECT_GT(nav.polygonCount(), 0);
  const auto path = nav.findPath({0, 0, 0}, {55, 0, 50});
  ASSERT_GE(path.size(), 3u) << "a straight line would leave the mesh";
  EXPECT_NEAR(path.back().x, 55, 0.5f);
  for (const Vector3& p : path) EXPECT_FALSE(p.x > 6 && p.z < 44) << "cuts across the missing quarter";
  EXPECT_TRUE(nav.findPath({0, 0, 0}, {40, 0, 10}).empty());
}

TEST(NavMesh, BadInputIsRefusedAndTheOldMeshKept) {
  LWorld l;
  auto& nav = l.w.system<Engine::NavMesh>();
  std::string error;
  EXPECT_FALSE(nav.build({{0, 0, 0}, {1, 0, 0}}, {0, 1, 2}, {}, &error));
  EXPECT_NE(error.find("index out of range"), std::string::npos) << error;
  EXPECT_FALSE(nav.build({}, {}, {}, &error));
  // A steep wall alone gives nothing walkable.
  EXPECT_FALSE(nav.build({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2, 0, 2, 3}, {}, &error));
  EXPECT_TRUE(nav.isBuilt());
  EXPECT_FALSE(nav.findPath({0, 0, 0}, {55, 0, 50}).empty());
}

TEST(NavMeshAgent, MovesToItsDestinationAtItsSpeedOrOnlyPlans) {
  LWorld l;
  Engine::GameObject& walker = l.w.createObject("Walker");
  auto& agent = walker.addComponent<Engine::NavMeshAgent>();
  agent.speed = 10;
  l.w.step();
  ASSERT_TRUE(agent.setDestination({55, 0, 50}));
  for (int i = 0; i < 50; ++i) l.w.step();
  const float moved = Vector3::distance(walker.transform().position(), {0, 0, 0});
  // 50 steps of 0.02 s at 10 m/s make 10 m, all on the straight first leg towards the corner near
  // (5, 45), so the straight-line distance equals the distance walked.
  EXPECT_NEAR(moved, 10, 0.5f);
  for (int i = 0; i < 600; ++i) l.w.step();
  EXPECT_LT(Vector3::distance(walker.transform().position(), {55, 0, 50}), 1.5f);
  EXPECT_FALSE(agent.hasPath());

  agent.updatePosition = false;
  agent.setDestination({0, 0, 0});
  const Vector3 at = walker.transform().position();
  for (int i = 0; i < 20; ++i) l.w.step();
  EXPECT_EQ(walker.transform().position(), at);
  EXPECT_TRUE(agent.hasPath());
  // Even the straight line back is about 74 m, so 50 leaves room.
  EXPECT_GT(agent.remainingDistance(), 50);
}

}  // namespace

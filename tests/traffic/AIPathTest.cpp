/*
 * Checks how a path turns its transform hierarchy into an ordered waypoint list and how that list
 * is drawn as a closed loop. The first test edits the hierarchy and reads the list again; the
 * drawing tests enable debug drawing, step the world once and inspect the recorded lines.
 */
#include <gtest/gtest.h>

#include "traffic/TrafficFixtures.h"

using namespace Engine;

TEST(AIPath, NodesAreTheActiveDescendantsDepthFirstWithoutThePathItself) {
  World w;
  GameObject& root = w.createObject("Path");
  AIPath& p = root.addComponent<AIPath>();
  GameObject& a = w.createObject("A", &root.transform());
  GameObject& a1 = w.createObject("A1", &a.transform());
  GameObject& off = w.createObject("Off", &a.transform());
  w.createObject("UnderOff", &off.transform());
  GameObject& b = w.createObject("B", &root.transform());
  off.setActive(false);
  auto names = [&] {
    std::vector<std::string> out;
    for (Transform* t : p.Nodes()) out.push_back(t->gameObject().name());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "A1", "B"}));
  // Built afresh on every read.
  off.setActive(true);
  b.transform().setSiblingIndex(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "A", "A1", "Off", "UnderOff"}));
  (void)a1;
  // Deactivating the root makes its descendants inactive in the hierarchy too, so the list is
  // empty although their own flags are still on.
  root.setActive(false);
  EXPECT_TRUE(p.Nodes().empty());
}

TEST(AIPath, DrawsTheClosedLoopAndASphereAtEachWaypoint) {
  World w;
  w.debug().setEnabled(true);
  AIPath& p = trafficfix::path(w, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
  p.lineColor = Color::blue();
  w.step();
  std::vector<std::pair<Vector3, Vector3>> joins;
  for (const auto& l : w.debug().lines()) {
    EXPECT_EQ(l.color.b, 1.0f);
    // Length alone separates the two kinds of line: the joins here are 10 m or about 14.1 m long.
    if (Vector3::distance(l.from, l.to) > 1) joins.push_back({l.from, l.to});
  }
  // Waypoint 0 is joined from the last one; spheres are short segments only.
  EXPECT_EQ(joins, (std::vector<std::pair<Vector3, Vector3>>{
                       {{10, 0, 10}, {0, 0, 0}}, {{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 0, 10}}}));
  // Three joins plus 48 sphere segments for each of three waypoints: 147 lines.
  EXPECT_EQ(w.debug().lines().size(), 3u + 3u * 3u * 16u);
}

TEST(AIPath, ALoneWaypointIsJoinedFromTheOrigin) {
  World w;
  w.debug().setEnabled(true);
  trafficfix::path(w, {{4, 0, 3}});
  w.step();
  ASSERT_FALSE(w.debug().lines().empty());
  EXPECT_EQ(w.debug().lines()[0].from, Vector3::zero());
  EXPECT_EQ(w.debug().lines()[0].to, (Vector3{4, 0, 3}));
}

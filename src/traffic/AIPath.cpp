/*
 * Walks the hierarchy afresh for each list of waypoints, whose order is the order
 * SimpleAICarController drives them in, and draws that list as a closed loop.
 */
#include "traffic/AIPath.h"

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "traffic/DebugShapes.h"

using namespace Engine;

namespace {
void collect(const Transform& t, std::vector<Transform*>& out) {
  for (Transform* child : t.children()) {
    // The child's own flag is enough: Nodes has checked the path and its parents, and the
    // recursion each level between.
    if (!child->gameObject().activeSelf()) continue;  // and so its whole branch
    out.push_back(child);
    collect(*child, out);
  }
}
}  // namespace

std::vector<Transform*> AIPath::Nodes() const {
  std::vector<Transform*> out;
  if (gameObject().activeInHierarchy()) collect(transform(), out);
  return out;
}

void AIPath::Update() {
  DebugDraw& draw = world().debug();
  if (!draw.enabled()) return;
  const std::vector<Transform*> nodes = Nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Vector3 current = nodes[i]->position();
    // The first waypoint joins the last, so three give 2-0, 0-1 and 1-2.
    Vector3 previous;  // the origin, for a lone waypoint
    if (i > 0)
      previous = nodes[i - 1]->position();
    else if (nodes.size() > 1)
      previous = nodes.back()->position();
    draw.drawLine(previous, current, lineColor);
    traffic::drawWireSphere(draw, current, 0.3f, lineColor);
  }
}

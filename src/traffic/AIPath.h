// A closed loop of waypoints for the AI cars: the active descendants of the path object.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"

namespace Engine {
class Transform;
}

class AIPath : public Engine::Component {
 public:
  Engine::Color lineColor = Engine::Color::white();  // the loop as drawn in the viewer

  // The transforms of every active descendant, depth first in hierarchy order, without the
  // path's own. A new list on every read.
  std::vector<Engine::Transform*> Nodes() const;

  // Draws the loop and its waypoints as debug lines (only when the world draws them).
  void Update() override;
  OSTREL_CLONEABLE(AIPath)
};
